#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/account_verification.h"
#include "account/api_origin_config.h"
#include "account/signed_in_account.h"
#include "commands/account_data_commands.h"
#include "commands/dispatcher.h"
#include "notes/attachment_owners.h"
#include "platform/audio_capture.h"
#include "platform/audio_transcoder.h"
#include "platform/autostart_registration.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/file_manager.h"
#include "platform/processes.h"
#include "updates/release_commands.h"

namespace quorvelle::recording {
class RecordingOperationsLock;
}

namespace quorvelle::app_commands {

// What the command bodies of the table need from outside the command layer.
struct CatalogueServices {
    platform::Processes& processes;
    commands::AccountDataServices account_data;
    // Where the account's secrets are kept.
    platform::CredentialStore& credentials;
    platform::FileManager& file_manager;
    // The maker's API host as configured.
    const account::ApiOriginConfig& api;
    // The native record of who is signed in, confirmed through the account service; null in set-ups
    // without one.
    account::SignedInSession* session = nullptr;
    // This program's start-with-the-desktop entry; null in set-ups without one.
    platform::AutostartRegistration* autostart = nullptr;
    // The user's data protection for private notes' pictures and files (the privacy lock's codec); null
    // in set-ups without one, which refuse to seal or open them.
    const notes::AttachmentProtection* protection = nullptr;
    // The account verification's road past a transport that cannot connect; null in set-ups without
    // one. `app_origin` is the origin of the application's own pages, sent along it.
    account::SecondRoute* second_route = nullptr;
    std::string app_origin;
    // The recording-operations lock itself (`account_data.recording` is it as the other commands see
    // it), the microphone, the M4A converter and the clock that runs through sleep; without the lock the
    // recording commands are left out of the table.
    recording::RecordingOperationsLock* recording_lock = nullptr;
    std::shared_ptr<platform::AudioCapture> audio_capture = nullptr;
    std::shared_ptr<platform::AudioTranscoder> audio_transcoder = nullptr;
    std::shared_ptr<platform::Clock> clock = nullptr;
};

// What the release commands trust: the built-in key, this machine as Debian names it, and the three
// hosts of the API origin setting an installer may come from.
[[nodiscard]] updates::ReleaseTrust release_trust(const std::string& version, const account::ApiOriginConfig& api);

// The application's command table in catalogue order. Only commands with a body are in it; any other
// name answers "Command {} not found".
[[nodiscard]] std::vector<commands::Command> command_table(const CatalogueServices& services);

}  // namespace quorvelle::app_commands
