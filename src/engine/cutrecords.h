#pragma once
// Records that a kill or a power failure cut short. Their writer never closed them, so their
// file times are the moment the writing stopped instead of the record's own, they carry no
// keep-until date, and no copy of them was ever queued. At start, once the copy queue is
// restored, a thread of its own finds them on the hard disk's drives and finishes each as the
// completion would have: times from its header, attributes kept, copies queued to the
// removable disks in use. Records of the running start are never touched.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/options.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "platform/filesystem.h"

namespace kv {

/// The file system's clock now, in its UTC file time: what a file created now is born with.
sys::FileTime FileSystemNow();

/// How much earlier than the start of the search a cut record must have been born. The file
/// system stamps with a coarser clock than FileSystemNow reads; a restart takes far longer.
constexpr sys::FileTime CutRecordMargin = 100 * 10'000;  // 100 ms

/// True between two records when the search should give up (the program is ending).
using CutRecordStop = std::function<bool()>;

struct CutRecordsResult {
    int Found = 0;     // records whose times were not their own
    int Finished = 0;  // of them, those whose times could be stored
    int Copies = 0;    // copies queued
};

/// Finishes the cut records of the hard disk's drives that were born before `before` (file
/// system time, UTC): the catalogue items whose times are not their own, the only ones
/// whose header is read. For each, the longest piece of it on the hard disk or a removable
/// disk in use is copied over the shorter ones and to the disks in use that lack it.
CutRecordsResult FinishCutRecords(const TOptions& options, sys::FileTime before,
                                  const CutRecordStop& stop = {});

/// The search at start: waits until the copy queue is restored (or there is none), then
/// finishes the cut records born before it was made. Idle priority, so recording goes first.
class TThreadCutRecords : public TThread {
public:
    explicit TThreadCutRecords(const TOptions& options);
    ~TThreadCutRecords() override;

    /// Set once the search has ended (also when it was stopped).
    const CutRecordsResult& Result() const { return Outcome; }

protected:
    void Execute() override;
    void OnTerminate() override;

private:
    const TOptions& Options;
    const sys::FileTime Before;
    Event Wake{Event::Reset::Manual};
    CutRecordsResult Outcome;
};

}  // namespace kv
