// joblog.h - the plug-in's diagnostic log as the print command shows it to its user.
//
// The plug-in writes its log into the machine's log folder (C:\Windows\temp\NRP-K70), one file
// per job and day and one per minute outside a job, ANSI and UTF-16 ("_W"), lines
// "hh:mm:ss:mmm: message". The print command's --log:
//
//   SwitchDiagnosticLogOn(&job);                  // settings byte 46 on for this job
//   CLogWatch watch(LogFolderOf(machine));         // before the job: how long each file is
//   ... run the job ...
//   for (const LogFile& f : watch.Written())       // the files the job wrote and their new lines
//       for (const std::string& line : DescribeFailures(f.messages, job)) ...
//
// A failure line reports something not printed or refused (a string the printer font cannot
// print, a refused barcode, a stored image that cannot be loaded, a dropped page, a journal
// not written); lines of a normal course (a stored value that is absent and falls back to its
// default) are not failure lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/jobfile.h"
#include "nk/sim.h"

namespace nk::host {

// Makes the plug-in keep its diagnostic log for the job without changing anything else it
// reads: byte 46 of the stored settings, or, when the job has no stored settings but a
// configuration file (which the plug-in reads only then), that file's key for byte 46.
void SwitchDiagnosticLogOn(JobSpec* pJob);

// The log folder of a machine, on the host's disk.
std::filesystem::path LogFolderOf(const nk::sim::Machine& machine);

struct LogFile {
    std::filesystem::path path;
    std::vector<std::string> messages;  // the messages of the lines written since the watch began, UTF-8
};

class CLogWatch {
public:
    explicit CLogWatch(std::filesystem::path folder);
    // Every log file written to since construction, by name, with the lines written since: a file
    // that grew gives what was added, a file that was replaced or rewritten meanwhile gives all
    // its lines, whatever its size was before.
    std::vector<LogFile> Written() const;

private:
    struct Contents {
        size_t size = 0;
        size_t hash = 0;  // of the bytes
    };
    std::filesystem::path m_folder;
    std::map<std::string, Contents> m_before;  // file name -> what it held when the watch began
};

bool IsFailureLine(const std::string& message);

// The failure lines among a log file's new messages as the print command repeats them, in
// order, each naming where it arose: "page 2, string "Coffee 2.50" (FontA11): <message>" for a
// string (its text shortened), "page 2: <message>" for the page itself, the bare message for the
// document. The plug-in's lines tell the host's pages and strings apart by its own markers: a page
// begins with the page-start callback, a string is the n-th TextOut hook of its page (the host
// draws a page's strings in order, each once). A generic line that follows a string's own reason
// ("no command for the string") is left out: one line per cause. A page that sent nothing gets
// one further line saying so after the plug-in's (bFromPlugin false).
struct FailureLine {
    std::string text;
    bool bFromPlugin = true;
};
std::vector<FailureLine> DescribeFailures(const std::vector<std::string>& messages, const JobSpec& job);

}  // namespace nk::host
