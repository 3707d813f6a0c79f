/*
 * Writes a buffer in as many passes as needed, then flushes; a zero count fails rather than
 * looping forever.
 */
#include "WholeWrite.h"

namespace WholeWrite {

bool write(QFileDevice &file, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 wrote = file.write(data + done, size - done);
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return file.flush();
}

} // namespace WholeWrite
