#pragma once
// Bringing a Google account to sync: the browser sign-in shared by connect and reconnect, the
// account's token kept in the connected memory until a create or join stores it, and the cancel
// of a sign-in that waits for the browser.
#include <memory>
#include <optional>
#include <string>

#include "catalog_core/catalog/sync/drive_client.hpp"
#include "catalog_core/catalog/sync/oauth_signin.hpp"
#include "catalog_core/catalog/sync/sync_place.hpp"
#include "reelhaven/dispatch/app_handle.hpp"
#include "reelhaven/dispatch/dispatcher.hpp"
#include "reelhaven/shell/state.hpp"

namespace reelhaven::sync_commands {

// Where the sign-in goes: the build's client and hosts, or a test's.
struct GoogleService {
    std::optional<catalog_core::sync::drive::OAuthClient> client;
    catalog_core::sync::drive::Hosts hosts;
    std::shared_ptr<const catalog_core::sync::http::Agent> agent;

    static GoogleService builtin();
};

using SignedIn = catalog_core::Result<std::optional<catalog_core::sync::oauth::ConnectedAccount>>;

// The account, or none when cancelled.
SignedIn google_connect(const dispatch::AppHandle& app, const catalog_core::sync::oauth::SignInPage& page,
                        const std::optional<std::string>& hint, const GoogleService& service = GoogleService::builtin());

struct GoogleConnectResult {
    catalog_core::sync::PlaceInfo folder;
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
};

constexpr auto describe(catalog_core::For<GoogleConnectResult>) {
    using catalog_core::json::field;
    using G = GoogleConnectResult;
    return catalog_core::json::record<G>("GoogleConnectResult", field<&G::folder>("folder"), field<&G::used>("used"),
                                         field<&G::total>("total"));
}

// Remembers the connected account's token for the following create or join; none when cancelled.
catalog_core::Result<std::optional<GoogleConnectResult>> google_connect_task(const dispatch::AppHandle& app, shell::AppState& state,
                                                                             const catalog_core::sync::oauth::SignInPage& page,
                                                                             const GoogleService& service = GoogleService::builtin());

// True when the library's place got the new token; false when cancelled.
catalog_core::Result<bool> google_reconnect_task(const dispatch::AppHandle& app, shell::AppState& state,
                                                 const catalog_core::sync::oauth::SignInPage& page,
                                                 const GoogleService& service = GoogleService::builtin());

// Equal without regard to the case of A to Z.
bool same_account(std::string_view a, std::string_view b);

// The inline cancel: sets the flag a waiting sign-in polls.
void google_cancel();

void register_google_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::sync_commands
