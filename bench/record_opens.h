#pragma once
// Notes every open of a record by this process while it watches, through the open calls of the
// C library: a bench whose work must open no record, or only some, counts them.
#include <cstddef>

namespace bench {

struct RecordOpens {
    std::size_t distinct = 0;  // records, by path
    long total = 0;            // opens
};

/// Starts noting, from nothing.
void WatchRecordOpens();
/// Stops noting; what was opened meanwhile.
RecordOpens StopWatchingRecordOpens();

}  // namespace bench
