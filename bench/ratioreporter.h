#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// Keeps the mean real time of every run (in the benchmark's unit), by name
// and arguments ("BM_PanFrame/100"), so that the results can be reported as
// ratios of a baseline measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                m_times[r.run_name.function_name +
                        (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    double time(const char* name) const {
        const auto it = m_times.find(name);
        return it == m_times.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_times;
};
