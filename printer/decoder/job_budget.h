// job_budget.h - what one job may cost the printer's side: a time and a memory budget shared by
// the decoder and the renderer, so that no stream (a compressed plane declaring 65535 x 65535
// dots, a stored code printed a thousand times, megabytes of line feeds) holds the viewer or the
// network printer for long or takes the machine's memory.
//
//   BudgetMeter meter(JobBudget{});                  // starts the clock
//   if (!meter.Left()) meter.Reason();               // time up or stop asked, and why
//   if (!meter.Spend(bytes, meter.DecodingShare())) meter.MemoryReason();
//
// Memory: the decoded commands may hold half of the budget (DecodingShare), so that what was
// decoded can still be drawn; the commands and the paper's picture together the whole of it.
// Work over budget is not an error: the decoder leaves the rest of the stream unread (one
// command of kind Unread) and the renderer draws the paper as far as it got; both say why in
// their output (the reason texts). A stop flag (the network printer's shutdown) ends the job
// like the time running out, at the next check.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace nk::printer {

struct JobBudget {
    int timeMs = 20000;                 // wall-clock time for decoding and drawing one job
    size_t memoryBytes = size_t{256} << 20;  // decoded commands and the paper's picture together
};

class BudgetMeter {
public:
    explicit BudgetMeter(const JobBudget& budget, const std::atomic<bool>* pStop = nullptr)
        : m_budget(budget),
          m_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(budget.timeMs)),
          m_pStop(pStop)
    {
    }

    // Counts `bytes` more held by the job, unless that takes it above `ceiling` (at most the
    // memory budget): then false and nothing is counted.
    bool Spend(size_t bytes, size_t ceiling)
    {
        ceiling = std::min(ceiling, m_budget.memoryBytes);
        if (m_spent > ceiling || bytes > ceiling - m_spent) return false;
        m_spent += bytes;
        return true;
    }
    size_t DecodingShare() const { return m_budget.memoryBytes / 2; }
    size_t Whole() const { return m_budget.memoryBytes; }
    std::string MemoryReason() const
    {
        return "the job's memory budget of " + std::to_string(m_budget.memoryBytes >> 20) + " MiB is used up";
    }

    // True while the job may go on: time left and no stop asked.
    bool Left()
    {
        if (!m_reason.empty()) return false;
        if (m_pStop && m_pStop->load()) {
            m_reason = "the printer is stopping";
        } else if (std::chrono::steady_clock::now() >= m_deadline) {
            m_reason = "the job's time budget of " + std::to_string(m_budget.timeMs) + " ms ran out";
        }
        return m_reason.empty();
    }

    // Why the job's time ended; empty while there is time.
    const std::string& Reason() const { return m_reason; }
    size_t Spent() const { return m_spent; }

private:
    JobBudget m_budget;
    std::chrono::steady_clock::time_point m_deadline;
    const std::atomic<bool>* m_pStop;
    size_t m_spent = 0;
    std::string m_reason;
};

}  // namespace nk::printer
