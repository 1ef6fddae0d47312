// One scheduler tick over 1,000 scheduled jobs, the work the window's timer does every second.
// Plain main: prints the median and the 99th percentile of many ticks for three catalogues.
//
//   build-*/bench_tick [jobs]

#include "core/context.h"
#include "core/clock.h"
#include "jobs/jobkinds.h"
#include "platform/elevation.h"
#include "platform/sleepinhibit.h"
#include "schedule/dispatcher.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

class NoSleep final : public platform::SleepInhibitor {
public:
    bool BlockSleep() override { return true; }
    void AllowSleep() override {}
};

enum class Shape { Weekly, MonthEnd, Mixed };

// Jobs that have all run at their latest start, so a tick evaluates every schedule and starts
// nothing: the steady state of a busy catalogue.
std::vector<std::unique_ptr<TJob>> MakeCatalogue(EngineContext& engine, int count, Shape shape, const Clock& clock)
{
    std::vector<std::unique_ptr<TJob>> jobs;
    for (int i = 0; i < count; ++i) {
        auto job = MakeJob(engine, TJobKind::FilesAndFolders, QStringLiteral("job %1").arg(i));
        job->SetClock(clock);
        TSchedulingSettings& s = job->SchedulingSettings;
        const bool monthEnd = shape == Shape::MonthEnd || (shape == Shape::Mixed && i % 2 == 1);
        if (monthEnd) {
            // Only the 31st: the evaluation walks back up to two months.
            s.SchedulingType = stDaysOfMonth;
            s.DaysOfMonth[31] = true;
        } else {
            s.SchedulingType = stDaysOfWeek;
            s.DaysOfWeek[static_cast<size_t>(1 + i % 7)] = true;
        }
        for (int t = 0; t <= i % 4; ++t)
            s.TimeTable.append(QStringLiteral("%1:%2:00").arg(6 + 4 * t, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
        s.RunJobAsSoonAsPossibleAfterAScheduledStartIsMissed = i % 3 == 0;
        job->LastJobResult.StartTime = NowTDateTime(clock);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void Measure(const char* name, Shape shape, int count)
{
    // 30 December: the nearest 31st lies two months back, the longest walk a real calendar has.
    ManualClock clock(QDateTime(QDate(2026, 12, 30), QTime(12, 0, 0)));
    NoSleep sleep;
    auto elevation = platform::CreateNoElevationLauncher();
    SchedulerHost host;
    EngineContext engine(clock);
    engine.flags.elevated = true;
    Dispatcher dispatcher(engine, sleep, *elevation, host);
    const auto jobs = MakeCatalogue(engine, count, shape, clock);

    std::vector<double> micros;
    for (int round = 0; round < 300; ++round) {
        clock.advanceMSecs(1000);
        const auto t0 = std::chrono::steady_clock::now();
        const TTickReport r = dispatcher.TickOver(jobs, TJobView{TJobFilter::Next10Days, {}});
        const auto t1 = std::chrono::steady_clock::now();
        if (!r.Started.empty())
            std::fprintf(stderr, "unexpected start\n");
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-34s %5d jobs  median %8.1f us  p99 %8.1f us\n", name, count, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    std::printf("One scheduler tick (due test, filters, dispatch) over a catalogue, 300 ticks each:\n");
    Measure("weekly schedules", Shape::Weekly, count);
    Measure("31st of the month only", Shape::MonthEnd, count);
    Measure("half weekly, half 31st", Shape::Mixed, count);
    return 0;
}
