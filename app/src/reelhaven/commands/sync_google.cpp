// The Google account commands: connect, reconnect and cancel.
#include "reelhaven/commands/sync_google.hpp"

#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/sync.hpp"
#include "catalog_core/db/database.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/sync_members.hpp"

namespace reelhaven::sync_commands {

namespace {

using namespace catalog_core;
namespace cs = catalog_core::sync;
using commands::failure;
using dispatch::CommandContext;
using dispatch::Outcome;

const shell::logging::Target log{"reelhaven_lib::sync"};

// Does not touch the open library or wake the loop: the account is only signed in, inspected and
// kept in the connected memory.
Outcome sync_google_connect(AppState& state, const CommandContext& ctx) {
    const auto page = commands::arg<cs::oauth::SignInPage>(ctx, "page");
    return commands::answer(google_connect_task(ctx.app(), state, page));
}

Outcome sync_google_reconnect(AppState& state, const CommandContext& ctx) {
    const auto page = commands::arg<cs::oauth::SignInPage>(ctx, "page");
    auto done = google_reconnect_task(ctx.app(), state, page);
    if (!done) return failure(done.error());
    // False means that the sign-in ended without an account. That is answered as null and not as
    // an error, and as nothing has changed the loop is not woken.
    if (!*done) return Outcome::null();
    wake(state);
    return Outcome::json(json::to_compact(status(state)));
}

} // namespace

GoogleService GoogleService::builtin() {
    // A test run's fake that is refused is ignored: the build's own client stays.
    const auto env = shell::Environment::from_process();
    const auto test = cs::drive::test_service([&env](std::string_view name) { return env.get(name); });
    if (test && !*test) log.warn("test Google service refused", {{"reason", test->error()}});
    return {cs::drive::builtin_client(), cs::drive::builtin_hosts(), nullptr};
}

// Has three outcomes: an error, an account, or an empty value when the sign-in ended without one.
// Callers must tell the last two apart.
SignedIn google_connect(const dispatch::AppHandle& app, const cs::oauth::SignInPage& page, const std::optional<std::string>& hint,
                        const GoogleService& service) {
    if (!service.client) return fail(CatalogError::plain(ErrorKind::SyncServiceUnavailable));
    // The flag is shared by all sign-ins and stays set after google_cancel; without this reset an
    // old cancel would end the new sign-in too.
    cs::oauth::cancel_flag().store(false);
    auto request = TRY(cs::oauth::auth_url(*service.client, hint, service.hosts));
    if (auto opened = app.open_url(request.url); !opened)
        return fail(CatalogError::with_text(ErrorKind::SyncUnreachable, opened.error())); // the listener closes with the request
    // The request is moved in, so it must not be used past this line.
    auto outcome = TRY(cs::oauth::exchange_code(std::move(request), page, cs::oauth::cancel_flag(), service.agent));
    if (outcome) log.info("Google account connected", {{"account", outcome->account}});
    return outcome;
}

Result<std::optional<GoogleConnectResult>> google_connect_task(const dispatch::AppHandle& app, AppState&, const cs::oauth::SignInPage& page,
                                                              const GoogleService& service) {
    auto account = TRY(google_connect(app, page, std::nullopt, service));
    if (!account) return std::optional<GoogleConnectResult>{};
    const SyncPlace place{SyncPlace::GoogleDrive{account->account}};
    // The place is inspected with the fresh token before the account is remembered; when this
    // fails, the connected memory keeps what it held.
    auto info = TRY(SyncPlace::inspect(place, account->refresh_token));
    *shell::connected_memory().lock() = shell::ConnectedAccount{account->account, account->refresh_token};
    return GoogleConnectResult{std::move(info), account->used, account->total};
}

// Ignores case for the letters A to Z only; other bytes must match exactly. "Reel" equals "reel",
// while "reel" and "reels" already differ in length.
bool same_account(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Signs in again for the Drive place the library already syncs with, and saves the new token only
// once the account matches and the place has opened with it. Each earlier return leaves the stored
// secret and the cached store as they were.
Result<bool> google_reconnect_task(const dispatch::AppHandle& app, AppState& state, const cs::oauth::SignInPage& page,
                                   const GoogleService& service) {
    const auto library = state.place();
    if (library.unavailable) return fail(CatalogError::plain(ErrorKind::LibraryUnavailable));
    // The catalogue is held only while the sync state is read, never while the browser waits.
    const auto synced = [&]() -> Result<SyncPlace> {
        auto held = TRY(state.lock_catalog(library));
        auto info = TRY(cs::status(held->database()));
        if (!info) return fail(CatalogError::plain(ErrorKind::SyncOff));
        // Returned by value, so the place can still be used after the lock has ended with this
        // lambda.
        return info->place;
    }();
    if (!synced) return tl::unexpected(synced.error());
    const auto* drive = std::get_if<SyncPlace::GoogleDrive>(&synced->value);
    // A library that syncs with another kind of place has no account to reconnect and is answered
    // like one that does not sync.
    if (!drive) return fail(CatalogError::plain(ErrorKind::SyncOff));

    auto account = TRY(google_connect(app, page, drive->account, service));
    if (!account) return false;
    // The account passed to the sign-in is only a hint; the user may still pick another one in the
    // browser, so the result is compared.
    if (!same_account(account->account, drive->account)) return fail(CatalogError::plain(ErrorKind::SyncOtherAccount));
    {
        // The token is passed explicitly because it is not saved yet; otherwise the lookup would
        // fall back to a remembered secret.
        auto store = TRY(open_current_place(state, *synced, account->refresh_token));
        TRY(catalog_core::sync_files::place_has_library(*store));
    }
    TRY(remember_place(state, *synced, account->refresh_token));
    forget_store(state);
    auto act = activity(state);
    // The browser may have been open for long, and another library opened meanwhile; its error
    // must stay.
    if (act->generation == library.generation) act->error = std::nullopt;
    return true;
}

// Only sets the flag that exchange_code was given. With no sign-in under way it has no lasting
// effect, as google_connect clears it at the start.
void google_cancel() { cs::oauth::cancel_flag().exchange(true); }

void register_google_commands(dispatch::Dispatcher& d) {
    commands::add(d, "sync_google_connect", sync_google_connect);
    commands::add(d, "sync_google_reconnect", sync_google_reconnect);
    d.register_record_check("SignInPage", commands::record_reader<cs::oauth::SignInPage>());
}

} // namespace reelhaven::sync_commands
