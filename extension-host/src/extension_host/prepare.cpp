/*
 * Builds a new database beside the live one by running an extension's "prepare" export, then puts
 * it in the live one's place. Each failure before replace_with returns with the live storage not
 * yet replaced.
 */
#include "extension_host/prepare.hpp"

#include <memory>
#include <mutex>

namespace extension_host::preparation {

namespace fs = std::filesystem;

ExtResult<Status> run(const ExtensionHost& host, std::string_view id, const PrepareRequest& request,
                      ProgressSink progress, const OnStarted& on_started) {
    auto extension = TRY(host.find(id));
    if (!manifest::provides(extension->manifest(), "prepare")) return fail(ExtensionError::not_provided("prepare"));
    auto live = extension->storage();
    if (!extension->dir() || !live) return fail(ExtensionError::unusable(std::string(kNoDatabase)));

    const fs::path data = *extension->dir() / "data";
    const fs::path next = data / "storage.next.db";
    std::error_code ec;
    // Leftovers of an earlier run go first, side files included, since SQLite could apply an old
    // journal to the new database. A file that is not there is no error.
    fs::remove(next, ec);
    for (const char* side : {"-journal", "-wal", "-shm"}) fs::remove(fs::path(next.string() + side), ec);

    // The instance gets a pointer to this context, so it has to outlive `started`.
    PrepareContext context{std::make_shared<ExtensionStorage>(next, true), std::move(progress)};
    CancelHandle cancel;
    auto started = extension->start(&context, cancel);
    if (!started) return fail(ExtensionError::unusable(started.error()));
    // Comes before the call, so that the handle is available while "prepare" runs.
    if (on_started) on_started(cancel);

    auto out = (*started)->call("prepare", protocol::write(request));
    // The instance goes before its storage is closed, and the storage is closed before its file is
    // removed or swapped in.
    started->reset();
    context.storage->close();
    if (!out) {
        fs::remove(next, ec);
        return fail(ExtensionError::failed(out.error()));
    }
    auto status = protocol::read<Status>(*out);
    if (!status) return fail(ExtensionError::failed(std::string(protocol::kUnexpectedAnswer) + extension->masked(status.error())));
    if (auto refused = live->replace_with(next)) return fail(ExtensionError::failed("could not keep the data: " + *refused));
    return std::move(*status);
}

}  // namespace extension_host::preparation
