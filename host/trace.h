// trace.h - the job trace: everything the plug-in meets during one job, written so that
// nrpk70-replay can play it through the Windows build of the plug-in and the two outputs can
// be compared byte for byte. The format is replay/traceformat.h, described in
// docs/trace-format.md.
//
// The trace is taken at the plug-in's own interface: Wrap puts a recording object between the
// host and the plug-in object, which passes every call on and writes it down with what it
// carries; it wraps in the same way the driver services object handed to the plug-in, the
// plug-in's DDI hooks the host calls and the host's DDI functions the plug-in calls, so each
// answer the host gives to the plug-in is recorded too. RecordMachine writes the machine the
// job runs on (code pages, clock, the printer and its data, the files the plug-in may read).
//
//   RunTracedJob(module, *machine, job, "job.trace", &outcome, &error);   // RunJob with a trace
// which is, spelled out:
//   nk::host::JobTrace trace;
//   if (!trace.Open("job.trace", &error)) ...
//   trace.RecordMachine(*machine, job);
//   RunJob(trace.Wrap(module.CreatePlugin()), job, &outcome, &error);
//   if (!trace.Finish(&error)) ...
//
// One traced job runs at a time in a process (the hooks find the trace through one global).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/jobfile.h"
#include "host/unidrv.h"
#include "nk/sim.h"
#include "nkplatform.h"

namespace nk::host {

class JobTrace {
public:
    JobTrace() = default;
    ~JobTrace();
    JobTrace(const JobTrace&) = delete;
    JobTrace& operator=(const JobTrace&) = delete;

    // Opens the file; the records go to it as they come, so a large job's trace is not held in
    // memory.
    bool Open(const std::string& path, std::string* pError);
    void RecordMachine(nk::sim::Machine& machine, const JobSpec& job);
    // A recording object in front of the plug-in object; takes over the caller's reference and
    // answers with one reference of its own (nullptr for nullptr).
    IPrintOemUni* Wrap(IPrintOemUni* pPlugin);
    // Ends the trace with its checksum and closes it: false when any of it could not be written.
    bool Finish(std::string* pError);

    // ---- used by the recording objects
    class Record;
    void Append(uint32_t tag, const Record& record);

private:
    void WriteBytes(const std::vector<uint8_t>& bytes);

    std::string m_path;
    std::ofstream m_out;
    uint32_t m_dwCrc = 0;  // CRC-32 of every byte written so far
};

// One record's payload, field by field (little-endian).
class JobTrace::Record {
public:
    Record& U8(uint8_t v);
    Record& U16(uint16_t v);
    Record& U32(uint32_t v);
    Record& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Record& U64(uint64_t v);
    Record& F32(float f);
    Record& Fixed(const void* pv, size_t cb);  // the bytes alone
    Record& Bytes(const void* pv, size_t cb);  // length, then the bytes
    Record& WStr(const WCHAR* pwsz, size_t cch);
    Record& WStr(const std::u16string& s) { return WStr(reinterpret_cast<const WCHAR*>(s.data()), s.size()); }
    Record& Str(const std::string& s) { return Bytes(s.data(), s.size()); }
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// RunJob on the machine (prepared with PrepareMachine), writing the trace of the job into
// tracePath. Answers false with a message when the job fails or the trace cannot be written.
bool RunTracedJob(const PluginModule& module, nk::sim::Machine& machine, const JobSpec& job,
                  const std::string& tracePath, JobOutcome* pOutcome, std::string* pError);

}  // namespace nk::host
