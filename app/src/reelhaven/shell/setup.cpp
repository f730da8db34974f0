/*
 * Takes the program from process start to a built AppState. build_context runs make_context on a
 * thread of its own and hands back a Context; setup uses it to start logging, settle the paths and
 * move the default library before it calls AppState::create. Until logging runs, a failure to
 * build the context goes straight to standard error, and what the take-over did waits in the
 * Context to be logged by setup.
 */
#include "reelhaven/shell/setup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "reelhaven/shell/default_library.hpp"
#include "reelhaven/shell/folders.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::shell {

namespace fs = std::filesystem;

namespace {

const logging::Target log{"reelhaven_lib"};

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fail_before_window(const std::string& line) {
    std::fprintf(stderr, "reelhaven: %s\n", logging::escape(line).c_str());
    // _Exit runs no exit handlers or static destructors and may leave streams unflushed, hence the
    // explicit flush.
    std::fflush(stderr);
    std::_Exit(kStartFailureExitCode);
}

// Shared by build_context and its thread without a lock: the thread alone uses it until
// pthread_join returns. An absent context after the join means that make_context threw, and
// failure then says why.
struct ContextJob {
    Environment env;
    std::optional<Context> context;
    std::string failure;
};

void* build_context_job(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    // No exception may leave a thread's start function: it would end the process through
    // std::terminate, without the line that build_context prints.
    try {
        job->context = make_context(std::move(job->env));
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

std::optional<fs::path> fixed_library(const Environment& env) {
    auto value = env.get(kFixedLibraryVariable);
    if (!value) return std::nullopt;
    fs::path p(*value);
    // Pinned at start, so that a later change of the working folder cannot move the library.
    if (!p.empty() && p.is_relative()) {
        // When the absolute path cannot be worked out, the path stays relative as given.
        std::error_code ec;
        auto absolute = fs::absolute(p, ec);
        if (!ec) p = absolute;
    }
    return p;
}

Result<std::shared_ptr<AppState>> report_start_failure(Result<std::shared_ptr<AppState>> result) {
    if (!result) log.error("could not start", {{"error", result.error().message()}});
    return result;
}

} // namespace

Context make_context(Environment env) {
    Context context;
    context.env = std::move(env);
    if (!context.env.defined(kFixedLibraryVariable))
        context.take_over = former_name::take_over(context.config.identifier, former_name::base_folders(context.env));
    return context;
}

Context build_context() {
    ContextJob job{Environment::from_process(), std::nullopt, {}};
    pthread_attr_t attr;
    pthread_t thread;
    // The steps stop at the first one that fails. attr needs no release then, since
    // fail_before_window ends the process.
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackBytes) != 0 ||
        pthread_create(&thread, &attr, build_context_job, &job) != 0)
        fail_before_window("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context) fail_before_window("the start-up context failed while it was being built: " + job.failure);
    return std::move(*job.context);
}

Result<std::shared_ptr<AppState>> setup(const Context& context, std::shared_ptr<secrets::Store> store) {
    const auto& config = context.config;
    const auto folders = TRY(folders::resolve(context.env, config.identifier));

    // Logging needs the resolved logs folder, so an error from resolving the folders is returned
    // without a log entry.
    TRY(logging::init(folders.logs, context.env));
    log.info("starting Reelhaven", {{"version", config.version}});
    if (context.take_over) {
        for (const auto& path : context.take_over->taken) log.info("taken over from Vidora", {{"path", path}});
        for (const auto& [path, error] : context.take_over->not_taken)
            log.warn("not taken over from Vidora", {{"path", path}, {"error", error}});
    }

    const fs::path settings_path = former_name::prefer_existing(folders.config / "settings.json", config.identifier);
    const auto fixed = fixed_library(context.env);
    const fs::path old_default = former_name::prefer_existing(folders.data / "library", config.identifier);
    const fs::path data = default_library::data_folder(folders.data_home, config.product_name);
    auto default_lib = default_library::move_default_library(old_default, data, !fixed.has_value());

    std::vector<fs::path> also_moved_from;
    if (default_lib.moved_from) {
        // A list written by the former version names the library under the former identifier.
        auto former = former_name::former_path(*default_lib.moved_from, config.identifier);
        // Left out when both paths are equal, so the folder is not listed twice. This has to
        // happen before default_lib is moved into inputs below.
        if (former != *default_lib.moved_from) also_moved_from.push_back(std::move(former));
    }
    StateInputs inputs{settings_path,
                       std::move(default_lib),
                       fixed,
                       context.env,
                       store ? std::move(store) : secrets::secret_service_store(),
                       std::move(also_moved_from)};
    return report_start_failure(AppState::create(std::move(inputs)));
}

void fatal_setup_failure(const CatalogError& error) {
    logging::fatal("the setup hook failed: " + error.message());
}

} // namespace reelhaven::shell
