// Records one recording with the Linux layer into a folder, as the program's recorder thread does, so
// tests can stop, pause or kill it like the program. Arguments: the day folder, the stem, and
// "skip" to keep the WAV. A line "stop" on standard input (or its end) stops the recording. Standard
// output gets "phase seconds" lines while it runs and "end {status}" at the end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/linux/boottime_clock.h"
#include "platform/linux/ffmpeg_transcoder.h"
#include "platform/linux/pulse_capture.h"
#include "recording/recorder.h"
#include "recording/recording_service.h"

using namespace quorvelle;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: recorder_run <day folder> <stem> [skip]\n");
        return 2;
    }
    auto service = recording::new_recording_service();
    service->current.phase = "starting";
    recording::RecorderJob job{.day_folder = argv[1],
                               .stem = argv[2],
                               .stop = service->current.stop,
                               .skip_conversion = service->current.skip_conversion,
                               .service = service,
                               .tray = nullptr};
    job.skip_conversion->store(argc > 3 && std::string(argv[3]) == "skip");
    std::thread([stop = job.stop] {
        std::string line;
        while (std::getline(std::cin, line) && line != "stop") {
        }
        stop->store(true);
    }).detach();
    std::atomic<bool> done{false};
    std::thread progress([&] {
        while (!done.load()) {
            recording::RecordingStatus now;
            {
                std::lock_guard held(service->mutex);
                now.phase = service->current.phase;
                now.seconds = service->current.seconds;
            }
            std::printf("%s %.6f\n", now.phase.c_str(), now.seconds);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    recording::run_recorder(job, {.capture = std::make_shared<platform::PulseAudioCapture>(),
                                  .transcoder = std::make_shared<platform::FfmpegTranscoder>(),
                                  .clock = std::make_shared<platform::BoottimeClock>()});
    done.store(true);
    progress.join();
    recording::RecordingStatus end;
    {
        std::lock_guard held(service->mutex);
        const auto& state = service->current;
        end = {.phase = state.phase, .seconds = state.seconds, .file_name = state.file_name,
               .warning = state.warning, .error = state.error};
    }
    std::printf("end %s\n", recording::recording_status_to_json_text(end).c_str());
    std::fflush(stdout);
    _exit(0);
}
