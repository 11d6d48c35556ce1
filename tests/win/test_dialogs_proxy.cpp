// The proxy of the settings dialog, its sign-in included, reaches the next
// fetch before OK, and Cancel takes it back for the fetch after: the real
// panel fetches through loopback servers that play forward proxies and
// record the requests they get.
#include <doctest/doctest.h>

#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fetch/fetch_job.h"
#include "fetch/http_client.h"
#include "panel/panel.h"
#include "res/resource.h"
#include "settings/dialogs.h"
#include "settings/settings_store.h"
#include "settings/settings_vars.h"
#include "tests/support/script_server.h"
#include "tests/support/settings_testing.h"
#include "tests/support/window_testing.h"

namespace {

void type_into(HWND dialog, int id, const char *text)
{
    HWND field = GetDlgItem(dialog, id);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
    SendMessageA(field, WM_CHAR, VK_BACK, 0);
    for (const char *c = text; *c != '\0'; c++)
        SendMessageA(field, WM_CHAR, (WPARAM)(unsigned char)*c, 0);
    pump_for(10);
}

// A proxy connection: the request in absolute form, then an empty page.
ScriptConnection forwarded(void)
{
    return script_answer(http_response("HTTP/1.1 200 OK", "", "<html></html>"));
}

std::string forward_line(void)
{
    return std::string("GET http://") + SERVICE_HOST + "/";
}

bool text_is_empty(HWND dialog, int id)
{
    return GetWindowTextLengthA(GetDlgItem(dialog, id)) == 0;
}

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

struct NetStart {
    NetStart() { net_startup(); }
} net_start;

}  // namespace

TEST_CASE("a proxy ticked and a host typed reach the next fetch before OK; after Cancel the stored proxy is used again")
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Keldmark");
    restore_defaults();
    init_settings();
    http_set_time_outs(5000, 5000, 10000);

    // The stored proxy, for the fetch after Cancel.
    ScriptServer stored_proxy;
    REQUIRE(script_server_start(&stored_proxy, {forwarded(), forwarded()}));
    // The proxy typed into the dialog.
    ScriptServer typed_proxy;
    REQUIRE(script_server_start(&typed_proxy, {forwarded(), forwarded()}));

    store_int(VALUE_IS_FIRST_FORE, 0);
    store_int(VALUE_IS_NEVER_SHOW, 1);
    store_int(VALUE_IS_USE_PROXY, 0);
    const char host[] = "127.0.0.1";
    REQUIRE(reg_write_value(SETTINGS_PARENT_PATH, SETTINGS_KEY_NAME, VALUE_PROXY_NAME, host,
                            sizeof host - 1) == 1);
    store_int(VALUE_PROXY_PORT, stored_proxy.port);

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_DATE_CLASSES | ICC_STANDARD_CLASSES |
                                                          ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    install_dialog_procedures();
    HWND panel = CreateDialogParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_PANEL), NULL,
                                    panel_dialog_proc, 0);
    REQUIRE(panel != NULL);
    pump_for(100);

    SendMessageA(panel, WM_COMMAND, IDC_SETTINGS, 0);
    pump_for(20);
    HWND dialog = settings_dialog;
    REQUIRE(dialog != NULL);
    SendDlgItemMessageA(dialog, IDC_SET_USE_PROXY, BM_CLICK, 0, 0);
    type_into(dialog, IDC_SET_PROXY_NAME, "localhost");
    char port[16];
    snprintf(port, sizeof port, "%u", (unsigned)typed_proxy.port);
    type_into(dialog, IDC_SET_PROXY_PORT, port);
    // The sign-in's fields, enabled as the proxy's are, the password's masked.
    for (int id : {IDC_SET_PROXY_NAME, IDC_SET_PROXY_PORT, IDC_SET_PROXY_USER, IDC_SET_PROXY_PASSWORD})
        CHECK(IsWindowEnabled(GetDlgItem(dialog, id)));
    CHECK((GetWindowLongA(GetDlgItem(dialog, IDC_SET_PROXY_PASSWORD), GWL_STYLE) & ES_PASSWORD) != 0);
    wchar_t label[32];
    GetDlgItemTextW(dialog, IDC_SET_PROXY_USER_LABEL, label, 32);
    CHECK(std::wstring(label) == L"Логин:");
    GetDlgItemTextW(dialog, IDC_SET_PROXY_PASSWORD_LABEL, label, 32);
    CHECK(std::wstring(label) == L"Пароль:");
    type_into(dialog, IDC_SET_PROXY_USER, "Aladdin");
    type_into(dialog, IDC_SET_PROXY_PASSWORD, "open sesame");
    char shown[32];
    GetDlgItemTextA(dialog, IDC_SET_PROXY_PASSWORD, shown, sizeof shown);
    CHECK(std::string(shown) == "open sesame");

    // The dialog is still open: the menu's refresh fetches through it.
    SendMessageA(panel, WM_COMMAND, CMD_REFRESH, 0);
    CHECK(script_server_wait_requests(&typed_proxy, 1, 10000));
    wait_for_fetch();
    std::vector<std::string> typed = script_server_received(&typed_proxy);
    REQUIRE(!typed.empty());
    CHECK(starts_with(typed[0], forward_line()));
    CHECK(typed[0].find("\r\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n") != std::string::npos);
    CHECK(script_server_received(&stored_proxy).empty());
    size_t typed_count = typed.size();

    // Cancel: the proxy is off again and the host and port are the stored
    // ones. With the store's proxy switched on, the next dialog's fetch
    // goes to the stored proxy, not to the one typed before.
    SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0);
    pump_for(10);
    CHECK(settings_dialog == NULL);
    CHECK(is_use_proxy == 0);
    CHECK(strcmp(proxy_name, host) == 0);
    CHECK(proxy_port == stored_proxy.port);

    store_int(VALUE_IS_USE_PROXY, 1);
    SendMessageA(panel, WM_COMMAND, IDC_SETTINGS, 0);
    pump_for(20);
    dialog = settings_dialog;
    REQUIRE(dialog != NULL);
    CHECK(IsDlgButtonChecked(dialog, IDC_SET_USE_PROXY) == BST_CHECKED);
    SendMessageA(panel, WM_COMMAND, CMD_REFRESH, 0);
    CHECK(script_server_wait_requests(&stored_proxy, 1, 10000));
    wait_for_fetch();
    std::vector<std::string> from_store = script_server_received(&stored_proxy);
    REQUIRE(!from_store.empty());
    CHECK(starts_with(from_store[0], forward_line()));
    // Cancel took the typed sign-in back too: none was stored.
    CHECK(from_store[0].find("Proxy-Authorization") == std::string::npos);
    CHECK(text_is_empty(dialog, IDC_SET_PROXY_USER));
    CHECK(text_is_empty(dialog, IDC_SET_PROXY_PASSWORD));
    CHECK(script_server_received(&typed_proxy).size() == typed_count);
    SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0);
    pump_for(10);

    DestroyWindow(panel);
    panel_window = NULL;
    script_server_stop(&typed_proxy);
    script_server_stop(&stored_proxy);
    http_set_time_outs(0, 0, 0);
}
