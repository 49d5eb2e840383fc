// A clipboard manager for tests, as desktops run one: it owns the CLIPBOARD_MANAGER selection,
// and when a program about to end asks it to save the clipboard (SAVE_TARGETS, ICCCM), it
// fetches the program's clipboard text, takes the clipboard over and serves that text from
// then on. Prints "ready" once it is the display's manager; ends when it is killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Replies and events from xcb are allocated with malloc and belong to the caller, so they need
// free rather than delete.
struct Free
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

// Both are set in main before atom or notify runs, as these use them without a check.
xcb_connection_t* xcbConnection = nullptr;
xcb_window_t managerWindow = XCB_NONE;

// Waits for the server's answer on each call. The 0 means the atom is created if it does not exist
// yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        xcbConnection,
        xcb_intern_atom(xcbConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Answers a selection request. The requestor matches the answer by the copied fields, and a
// property of XCB_ATOM_NONE tells it that the request was refused. Data must be put in the
// property before this call, since the requestor may read it as soon as the event arrives.
void notify(const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = request.time;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    xcb_send_event(xcbConnection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // Waiting for events does not send buffered requests, so without this the requestor could wait
    // for an answer that never left.
    xcb_flush(xcbConnection);
}

} // namespace

int main()
{
    xcbConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(xcbConnection) != 0) {
        std::fputs("clipboard_manager: no display\n", stderr);
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcbConnection)).data;
    managerWindow = xcb_generate_id(xcbConnection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Never mapped: the window only owns selections and receives the fetched text as a property.
    xcb_create_window(xcbConnection, XCB_COPY_FROM_PARENT, managerWindow, screen->root, 0, 0, 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK,
                      &eventMask);
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS");
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8String = atom("UTF8_STRING");
    const xcb_atom_t text = atom("TEXT");
    const xcb_atom_t saved = atom("TRELLION_TEST_SAVED");

    xcb_set_selection_owner(xcbConnection, managerWindow, manager, XCB_CURRENT_TIME);
    // Setting an owner has no reply, so the result is read back before "ready" is printed.
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        xcbConnection, xcb_get_selection_owner(xcbConnection, manager), nullptr));
    if (!owner || owner->owner != managerWindow) {
        std::fputs("clipboard_manager: another manager runs\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    std::string content;
    // True from taking the clipboard over until another owner replaces this window; content is
    // served only meanwhile.
    bool holding = false;
    // Save requests that wait while the leaving program's clipboard is fetched.
    std::vector<xcb_selection_request_event_t> saving;
    // Each event is freed at the end of its pass, and a null event, when the connection fails,
    // ends the loop.
    while (const Reply<xcb_generic_event_t> event{xcb_wait_for_event(xcbConnection)}) {
        // The top bit marks events sent by another client, as a selection owner's answer is: 31
        // arrives as 159 and is masked back to 31.
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_REQUEST) {
            const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
            if (request.selection == manager && request.target == saveTargets) {
                // Kept as a copy because the event is freed before the text arrives. The answer
                // waits too, so that the program does not leave before its text is fetched.
                saving.push_back(request);
                xcb_convert_selection(xcbConnection, managerWindow, clipboard, utf8String, saved,
                                      request.time);
                xcb_flush(xcbConnection);
            } else if (request.selection == clipboard && holding && request.target == targets) {
                const xcb_atom_t offered[] = {targets, utf8String, XCB_ATOM_STRING, text};
                xcb_change_property(xcbConnection, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, XCB_ATOM_ATOM, 32, 4, offered);
                notify(request, request.property);
            } else if (request.selection == clipboard && holding &&
                       (request.target == utf8String || request.target == XCB_ATOM_STRING ||
                        request.target == text)) {
                xcb_change_property(xcbConnection, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, request.target, 8,
                                    static_cast<std::uint32_t>(content.size()), content.data());
                notify(request, request.property);
            } else {
                // Refusals are answered as well, including clipboard requests while nothing is
                // held.
                notify(request, XCB_ATOM_NONE);
            }
        } else if (type == XCB_SELECTION_NOTIFY && !saving.empty()) {
            const auto& fetched = *reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            bool ok = false;
            if (fetched.property != XCB_ATOM_NONE) {
                // The length counts units of four bytes, so 1 << 16 reads up to 262,144 bytes. The
                // 1 deletes the property once it is read to its end.
                const Reply<xcb_get_property_reply_t> property(
                    xcb_get_property_reply(xcbConnection,
                                           xcb_get_property(xcbConnection, 1, managerWindow, saved,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                                           nullptr));
                if (property) {
                    content.assign(
                        static_cast<const char*>(xcb_get_property_value(property.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
                    ok = true;
                }
            }
            if (ok) {
                // Requested before the waiting programs are answered, so the clipboard has its new
                // owner when they go.
                xcb_set_selection_owner(xcbConnection, managerWindow, clipboard, XCB_CURRENT_TIME);
                holding = true;
                std::printf("saved %s\n", content.c_str());
                std::fflush(stdout);
            }
            // One fetch answers every waiting request; a later notification that finds the list
            // empty is ignored.
            for (const xcb_selection_request_event_t& request : saving) {
                notify(request, ok ? request.property : xcb_atom_t{XCB_ATOM_NONE});
            }
            saving.clear();
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto& cleared = *reinterpret_cast<xcb_selection_clear_event_t*>(event.get());
            // Losing the manager selection also arrives here and leaves the held text available.
            if (cleared.selection == clipboard) {
                holding = false;
            }
        }
    }
    return 0;
}
