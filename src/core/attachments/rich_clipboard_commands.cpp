/*
 * Exposes the shared RTF clipboard reader as a command, turning the arguments into a chunk request
 * and the chunk into JSON.
 */
#include "attachments/rich_clipboard_commands.h"

#include "commands/command_catalogue.h"
#include "notes/rich_clipboard.h"

namespace quorvelle::attachments {

commands::Command read_clipboard_document_rtf_command() {
    return commands::command_for("read_clipboard_document_rtf")
        .state<notes::RtfClipboardReader>("clipboard")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            notes::RtfChunkRequest request;
            request.expected_text = context.get<std::string>("expectedText");
            // `offset` and `sequence` are optional: an absent one leaves the default that
            // `RtfChunkRequest` gives the field.
            if (const auto* offset = context.get_if<std::uint64_t>("offset"))
                request.offset = *offset;
            if (const auto* sequence = context.get_if<std::uint32_t>("sequence"))
                request.sequence = *sequence;
            // The reader is a registered state, so successive calls go to the same object.
            auto chunk = context.state<notes::RtfClipboardReader>()->read_chunk(request);
            if (!chunk)
                return std::unexpected(commands::Reply(commands::Json(chunk.error())));
            return commands::Reply::ready(notes::rtf_chunk_json(*chunk));
        });
}

}  // namespace quorvelle::attachments
