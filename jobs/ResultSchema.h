#pragma once

// The version of the objects soundsetup-cli --json prints and the journal
// holds, described in docs/result.schema.json. A field added leaves it as it
// is; one renamed, dropped or given another meaning raises it.
namespace ResultSchema {

inline constexpr int Version = 1;

} // namespace ResultSchema
