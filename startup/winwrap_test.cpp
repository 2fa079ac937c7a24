// The window calls through the ANSI or wide choice, on the headless desktop.
#include "startup/startup.h"
#include "startup/wrap.h"

#include <gtest/gtest.h>
#include <string>

namespace {

LRESULT plainproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_USER) return (LRESULT)wparam + 1;
    return defwindowproc(hwnd, msg, wparam, lparam);
}

struct Path : ::testing::TestWithParam<int> {
    void SetUp() override { usewide = GetParam(); }
    void TearDown() override { usewide = 1; }
    // One class per path and name, registered through the wrapper.
    ATOM classfor(const Char16 *name) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = plainproc;
        wc.hCursor = loadcursor(nullptr, IDC_ARROW);
        wc.lpszMenuName = u"menü";
        wc.lpszClassName = name;
        return registerclass(&wc);
    }
    HWND make(const Char16 *cls, const Char16 *title) {
        return createwindowex(0, cls, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              getmodulehandle(nullptr), nullptr);
    }
    std::u16string title(HWND h) {
        WCHAR buf[400];
        GetWindowTextW(h, buf, 400);
        return buf;
    }
};

TEST_P(Path, NamesReachTheSystemAsTheSameText) {
    const Char16 *name = usewide ? u"klasse-wide-ä" : u"klasse-ansi-ä";
    ATOM atom = classfor(name);
    ASSERT_NE(atom, 0);
    EXPECT_EQ(IsWindowUnicode(make(name, u"x")), usewide) << "the A or the W registration";
    // Non-ASCII crosses the A path as its UTF-8 bytes, which the stand-in reads back.
    HWND h = make(name, u"Grüße ☺ 猫");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(title(h), u"Grüße ☺ 猫");
    // An atom stands for the class on both paths; a null title is no text.
    HWND a = make(MAKEINTATOMW(atom), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(title(a), u"");
    // The A path's 260-byte buffer keeps the characters that fit.
    std::u16string longtitle(300, u'a');
    HWND l = make(name, longtitle.c_str());
    ASSERT_NE(l, nullptr);
    if (usewide)
        EXPECT_EQ(title(l), longtitle);
    else
        EXPECT_EQ(title(l), longtitle.substr(0, 257));
    DestroyWindow(h);
    DestroyWindow(a);
    DestroyWindow(l);
}

TEST_P(Path, ResourceNumbersPassThrough) {
    HCURSOR arrow = loadcursor(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_NE(loadicon(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_EQ(loadicon(getmodulehandle(nullptr), u"icon"), nullptr);
    EXPECT_EQ(getmodulehandle(u"other.dll"), nullptr);
    EXPECT_NE(getmodulehandle(nullptr), nullptr);
}

TEST_P(Path, MessagesAndTheClass) {
    const Char16 *name = usewide ? u"msgs-wide" : u"msgs-ansi";
    ASSERT_NE(classfor(name), 0);
    HWND h = make(name, u"m");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sendmessage(h, WM_USER, 41, 0), 42);
    ASSERT_TRUE(postmessage(h, WM_USER, 9, 0));
    MSG m;
    ASSERT_GT(getmessage(&m, h, WM_USER, WM_USER), 0);
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_EQ(dispatchmessage(&m), 10);
    EXPECT_EQ(defwindowproc(h, WM_NCCREATE, 0, 0), TRUE);
    HCURSOR arrow = loadcursor(nullptr, IDC_ARROW);
    EXPECT_EQ(setclasslong(h, GCL_HCURSOR, (LONG)(ULONG_PTR)arrow), (DWORD)(ULONG_PTR)arrow);
    DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(AnsiAndWide, Path, ::testing::Values(0, 1));

} // namespace

// The start-up glue expects a program; the tests have none.
int appmain(int, char **) {
    return 0;
}
