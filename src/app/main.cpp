// Program entry: the command line decides between the window (optionally opening files), the
// headless batch (--csv, --json, --influx), the headless chart picture (--plot) and the outbox's
// upload (--sids-flush), none of which needs a display or prints the toolkit's messages.
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/display_check.h"
#include "app/plot_run.h"
#include "app/qt/plot_painter.h"
#include "app/qt/sids_flush.h"
#include "config/qt/locale_formats.h"
#include "config/qt/program_paths_qt.h"
#include "config/startup_settings.h"
#include "core/clock.h"
#include "core/telemetry_state.h"
#include "sources/open_commands.h"
#include "window/form1.h"

namespace {

constexpr const char* kProgram = "zephyra5-decoder";

int usageError(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram
              << " --help' for more information.\n";
    return zephyra::kBatchUsage;
}

/// Single-dash options may be the toolkit's own (-platform, -style …): the application takes
/// those out before the program reads the rest.
/// Never in batch mode, which hands the toolkit nothing.
bool mayBeToolkitOption(const zephyra::CommandLine& line) {
    return !line.batch && line.error.starts_with("unknown option '-") &&
           !line.error.starts_with("unknown option '--");
}

std::vector<std::string> absolutePaths(const std::vector<std::string>& paths) {
    std::vector<std::string> result;
    for (const std::string& path : paths) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        result.push_back(error ? path : absolute.lexically_normal().string());
    }
    return result;
}

/// The folder that holds this program, found before the application exists.
QString programFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        program = std::filesystem::absolute(argv0, error);
    }
    return QString::fromStdString(program.parent_path().string());
}

/// The mode, and where conf.ini, the daily logs and the screenshots are, for --help; what
/// cannot be used of conf.ini goes to `problems`.
std::string fileLocations(const char* argv0, std::ostream& problems) {
    const zephyra::ProgramPaths paths = zephyra::LocateProgramFiles(programFolder(argv0));
    const zephyra::StartupSettings settings = zephyra::LoadStartupSettings(paths);
    const zephyra::StartupFolders folders = zephyra::ResolveStartupFolders(paths, settings);
    std::vector<std::string> named = settings.problems;
    named.insert(named.end(), folders.problems.begin(), folders.problems.end());
    for (const std::string& problem : zephyra::ProblemLines(named, settings.unnamedProblems)) {
        problems << kProgram << ": " << problem << '\n';
    }
    return zephyra::FileLocationsText(paths, folders) + zephyra::LiveLinkText(settings) +
           zephyra::ForwardingSettingsText(settings.forwarding);
}

/// The station's callsign of conf.ini, which the JSON objects and InfluxDB lines name; empty
/// when none is set or the one set cannot be used (--help says why).
std::string stationCallsign(const char* argv0) {
    const zephyra::ProgramPaths paths = zephyra::LocateProgramFiles(programFolder(argv0));
    return zephyra::LoadStartupSettings(paths).forwarding.callsign;
}

/// The modes without a window print their own lines alone: the toolkit's messages (no runtime
/// folder, fonts, the offscreen platform) would only be noise in a cron job's mail. A fatal
/// one, after which the toolkit ends the program, still says why.
void dropToolkitMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        const std::string message = std::string(kProgram) + ": " + text.toStdString() + '\n';
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
    }
}

/// While the toolkit starts its platform, a fatal message (no display, no platform plugin)
/// ends the program with "no usable display" and kNoDisplay instead of an abort; all other
/// messages go to the handler that was there before.
class PlatformStartGuard {
public:
    explicit PlatformStartGuard(std::string platform) {
        s_platform = std::move(platform);
        s_previous = qInstallMessageHandler(&PlatformStartGuard::handle);
    }
    ~PlatformStartGuard() { qInstallMessageHandler(s_previous); }
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtFatalMsg) {
            if (s_previous != nullptr) {
                s_previous(type, context, text);
            }
            return;
        }
        const std::string message =
            zephyra::NoDisplayText(kProgram, zephyra::PlatformFailure(s_platform));
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
        // Half-built toolkit objects must not be destroyed: leave at once.
        std::_Exit(zephyra::kNoDisplay);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline std::string s_platform;
};

}  // namespace

int main(int argc, char** argv) {
    using zephyra::CommandLine;
    const std::vector<std::string> rawArgs(argv + 1, argv + argc);
    CommandLine line = zephyra::ParseCommandLine(rawArgs);
    if (line.mode != CommandLine::Mode::Window && !mayBeToolkitOption(line)) {
        qInstallMessageHandler(&dropToolkitMessages);
    }
    switch (line.mode) {
        case CommandLine::Mode::Help:
            std::cout << zephyra::UsageText(kProgram) << '\n' << fileLocations(argv[0], std::cerr);
            return 0;
        case CommandLine::Mode::Version:
            std::cout << zephyra::VersionText() << '\n';
            return 0;
        case CommandLine::Mode::Batch: {
            std::ios::sync_with_stdio(false);
            zephyra::BatchOptions options;
            options.showProgress = ::isatty(STDERR_FILENO) == 1;
            try {
                if (line.batchFormat != zephyra::BatchFormat::Csv) {
                    options.station = stationCallsign(argv[0]);
                }
                return zephyra::RunBatch(line.files, line.batchOut, line.batchFormat,
                                         zephyra::SystemRegionalFormats(), std::cerr, options);
            } catch (const std::bad_alloc&) {
                std::cerr << kProgram << ": out of memory; the output is incomplete\n";
                return zephyra::kBatchIncomplete;
            }
        }
        case CommandLine::Mode::Plot: {
            const zephyra::RegionalFormats regional = zephyra::SystemRegionalFormats();
            const zephyra::SystemClock clock;
            return zephyra::RunPlot(line.files, line.plot,
                                    zephyra::OffscreenPlotPainter(argv[0], regional, clock),
                                    std::cerr);
        }
        case CommandLine::Mode::SidsFlush: {
            // Neither a window nor a display: the event loop only carries the requests.
            QCoreApplication app(argc, argv);
            const zephyra::ProgramPaths paths = zephyra::LocateProgramFiles(programFolder(argv[0]));
            const zephyra::StartupSettings settings = zephyra::LoadStartupSettings(paths);
            const zephyra::StartupFolders folders = zephyra::ResolveStartupFolders(paths, settings);
            const zephyra::SystemClock clock;
            return zephyra::RunSidsFlush(settings.forwarding, folders.logFolder, clock, std::cerr);
        }
        case CommandLine::Mode::Error:
            if (!mayBeToolkitOption(line)) {
                return usageError(line.error);
            }
            break;
        case CommandLine::Mode::Window:
            break;
    }

    // The window needs a display; without one the program says so instead of aborting.
    const std::string platform =
        zephyra::RequestedPlatform(rawArgs, std::getenv("QT_QPA_PLATFORM"));
    const std::string missing =
        zephyra::MissingDisplay(platform, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (!missing.empty()) {
        std::cerr << zephyra::NoDisplayText(kProgram, missing);
        return zephyra::kNoDisplay;
    }
    auto platformStart = std::make_unique<PlatformStartGuard>(platform);
    QApplication app(argc, argv);
    platformStart.reset();
    QApplication::setApplicationName(kProgram);
    if (line.mode == CommandLine::Mode::Error) {
        std::vector<std::string> args;
        for (const QString& arg : QCoreApplication::arguments().mid(1)) {
            args.push_back(arg.toStdString());
        }
        line = zephyra::ParseCommandLine(args);
        if (line.mode != CommandLine::Mode::Window) {
            return usageError(line.mode == CommandLine::Mode::Error
                                  ? line.error
                                  : "the toolkit's options only go with the window");
        }
    }

    const zephyra::RegionalFormats regional = zephyra::SystemRegionalFormats();
    zephyra::TelemetryState state;
    const zephyra::SystemClock clock;

    zephyra::Form1 window(state, regional, clock);
    window.Form_Load();
    window.centreOnScreen();
    window.show();
    if (!line.files.empty()) {
        // A folder stands for its KISS logs and exports, as in the batch; its other ".csv"
        // files are left as they are, since opening an export may rewrite it.
        const zephyra::OpenBatch batch = zephyra::PlanWindowOpenBatch(absolutePaths(line.files));
        QTimer::singleShot(0, &window, [&window, batch] {
            window.openCommands().openFiles(batch.kissFiles, batch.csvFiles, batch.skippedFiles);
        });
    }
    return QApplication::exec();
}
