// SPDX-License-Identifier: MIT
// Dialog, sheet and snackbar round trips through UiPrompts: a scripted host, then the real one.
#include "support/blank_page_fixture.h"
#include "support/page_harness.h"
#include "devtools/ui_inspector.h"
#include "ui/ui_prompts.h"
#include "utils/async/async.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {
// Stands in for the QML frame: it only notes what UiPrompts asks for, and the tests then play the
// user by calling resolve or closeSheet. The recorded ids are what an answer has to carry.
struct ScriptedPromptHost {
    std::vector<std::pair<int, QVariantMap>> dialogs;
    std::vector<std::pair<int, QUrl>> sheets;
    std::vector<std::pair<QString, int>> snackbars;
    // Ids the host was told to hide. An answer given through resolve comes from the host, while
    // closeSheet and a layer above start on the other side and need this signal.
    std::vector<int> dismissed;
    std::vector<QMetaObject::Connection> conns;
    ScriptedPromptHost()
    {
        UiPrompts &p = UiPrompts::instance();
        conns.push_back(QObject::connect(&p, &UiPrompts::dialogRequested, [this](int id, const QVariantMap &request) { dialogs.emplace_back(id, request); }));
        conns.push_back(QObject::connect(&p, &UiPrompts::sheetRequested, [this](int id, const QUrl &url, const QVariantMap &, const QVariantMap &) { sheets.emplace_back(id, url); }));
        conns.push_back(QObject::connect(&p, &UiPrompts::snackbarRequested, [this](const QString &t, int ms) { snackbars.emplace_back(t, ms); }));
        conns.push_back(QObject::connect(&p, &UiPrompts::dismissRequested, [this](int id) { dismissed.push_back(id); }));
        // Attached after the connections, so the first request already finds a listener.
        p.attachHost();
    }
    ~ScriptedPromptHost()
    {
        // Listeners go before the detach: detaching answers prompts still open, and nothing it
        // emits should reach the vectors being destroyed.
        for (auto &c : conns) QObject::disconnect(c);
        UiPrompts::instance().detachHost();
    }
};

// Starts the task and returns at once with a slot that fills when the task ends. An empty slot
// means the prompt is still open; for a sheet, a filled slot may hold a null QVariant. The
// coroutine has its own share of the slot, so either side may go first.
template<typename T>
std::shared_ptr<std::optional<T>> startTask(QCoro::Task<T> task)
{
    auto slot = std::make_shared<std::optional<T>>();
    // Slot and task are parameters, not captures, so they live in the coroutine frame after this
    // temporary lambda is gone. The task is moved, which leaves the frame as its owner.
    spawn([](std::shared_ptr<std::optional<T>> slot, QCoro::Task<T> task) -> QCoro::Task<> { *slot = co_await std::move(task); }(slot, std::move(task)),
          "test-prompt");
    return slot;
}
} // namespace

TEST(UiPromptsScripted, ConfirmDialog_TrueOnlyForExactlyTrue)
{
    struct Case {
        const char *name;
        std::optional<QVariant> answer;  // none: the host goes away
        bool expected;
    };
    // The text "true" and the number 1 would both convert to true in a QVariant, so these rows
    // show that the type is checked as well as the value.
    const Case cases[] = {
        {"Delete", QVariant(true), true},
        {"Cancel", QVariant(false), false},
        {"dismissed", QVariant(), false},
        {"truthy text", QVariant(QStringLiteral("true")), false},
        {"truthy number", QVariant(1), false},
        {"host gone", std::nullopt, false},
    };
    for (const Case &c : cases) {
        ScriptedPromptHost host;
        auto answer = startTask(UiPrompts::instance().confirmDialog());
        ASSERT_EQ(host.dialogs.size(), 1u) << c.name;
        // Guards the rest of the case: were the answer there before resolve, the final check would
        // say nothing about it.
        EXPECT_FALSE(answer->has_value()) << c.name;
        const QVariantMap &request = host.dialogs[0].second;
        EXPECT_EQ(request.value("title").toString(), QStringLiteral("Delete this check-in?"));
        EXPECT_EQ(request.value("cancelText").toString(), QStringLiteral("Cancel"));
        EXPECT_EQ(request.value("confirmText").toString(), QStringLiteral("Delete"));
        if (c.answer) {
            // The id from the recorded request ties the answer to its prompt. In the false cases,
            // the second call with true would flip the result if it were taken.
            UiPrompts::instance().resolve(host.dialogs[0].first, *c.answer);
            UiPrompts::instance().resolve(host.dialogs[0].first, QVariant(true));  // a late second answer is ignored
        } else {
            // The host's destructor detaches once more at the end of this case, so a repeated
            // detach has to be harmless.
            UiPrompts::instance().detachHost();
        }
        ASSERT_TRUE(answer->has_value()) << c.name;
        EXPECT_EQ(**answer, c.expected) << c.name;
    }
}

TEST(UiPromptsScripted, NoHost_ConfirmAnswersNoAndSheetNull)
{
    // Makes sure no host is attached, whatever ran before. Both tasks must then finish without
    // waiting, as nobody could answer them.
    UiPrompts::instance().detachHost();
    auto confirm = startTask(UiPrompts::instance().confirmDialog());
    auto sheet = startTask(UiPrompts::instance().showSheet(QStringLiteral("SplashPage")));
    ASSERT_TRUE(confirm->has_value() && sheet->has_value());
    EXPECT_FALSE(**confirm);
    EXPECT_TRUE((*sheet)->isNull());
}

TEST(UiPromptsScripted, Sheet_ResultFromCloseSheet_DismissNull_SnackbarForwarded)
{
    ScriptedPromptHost host;
    UiPrompts &prompts = UiPrompts::instance();
    auto withResult = startTask(prompts.showSheet(QStringLiteral("SplashPage"), {}, {.fullHeight = true, .dragHandle = true}));
    ASSERT_EQ(host.sheets.size(), 1u);
    // The caller gives a bare page name, and the host receives a full URL to its QML file.
    EXPECT_TRUE(host.sheets[0].second.toString().endsWith(QStringLiteral("/SplashPage.qml")));
    // Takes no id: it acts on the open sheet, resolves it with the value and tells the host to
    // hide it, which the dismissed list confirms.
    prompts.closeSheet(QVariant(QStringLiteral("a note")));
    ASSERT_TRUE(withResult->has_value());
    EXPECT_EQ((*withResult)->toString(), QStringLiteral("a note"));
    EXPECT_EQ(host.dismissed, std::vector<int>{host.sheets[0].first});

    auto dismissed = startTask(prompts.showSheet(QStringLiteral("SplashPage")));
    // The other way out: the host reports that the user dismissed the sheet, with a null result.
    // It is sheets[1] because the first sheet is still in the record.
    prompts.resolve(host.sheets[1].first, QVariant());
    ASSERT_TRUE(dismissed->has_value());
    EXPECT_TRUE((*dismissed)->isNull());

    prompts.showSnackbar(QStringLiteral("Synced."), 2000);
    prompts.showSnackbar(QStringLiteral("Deletion failed."));
    ASSERT_EQ(host.snackbars.size(), 2u);
    EXPECT_EQ(host.snackbars[0], std::make_pair(QStringLiteral("Synced."), 2000));
    // The second call named no duration, so the host must get the default.
    EXPECT_EQ(host.snackbars[1].second, UiPrompts::kSnackbarMs);
}

TEST(UiPromptsScripted, LayerAbove_DialogsAnsweredNo_SheetsKept)
{
    ScriptedPromptHost host;
    UiPrompts &prompts = UiPrompts::instance();
    auto dialog = startTask(prompts.confirmDialog());
    auto sheet = startTask(prompts.showSheet(QStringLiteral("SplashPage")));
    ASSERT_EQ(host.dialogs.size(), 1u);
    ASSERT_EQ(host.sheets.size(), 1u);

    // A layer above treats the two kinds differently: an open dialog is answered no at once, while
    // the sheet keeps waiting beneath.
    prompts.setLayerAbove(true);
    ASSERT_TRUE(dialog->has_value()) << "the open dialog is answered as it starts";
    EXPECT_FALSE(**dialog);
    EXPECT_EQ(host.dismissed, std::vector<int>{host.dialogs[0].first}) << "and the host hides it";
    EXPECT_FALSE(sheet->has_value()) << "the sheet stays open beneath";
    auto asked = startTask(prompts.confirmDialog());
    ASSERT_TRUE(asked->has_value()) << "a dialog asked for meanwhile is not shown";
    EXPECT_FALSE(**asked);
    // The count is still 1: the dialog asked for under the layer was answered without reaching the
    // host.
    EXPECT_EQ(host.dialogs.size(), 1u);

    prompts.setLayerAbove(false);
    auto later = startTask(prompts.confirmDialog());
    EXPECT_EQ(host.dialogs.size(), 2u) << "once the layer has gone, dialogs show again";
    // Index 1 and not 2, since the request made under the layer was never recorded.
    prompts.resolve(host.dialogs[1].first, true);
    // value_or(false) makes a missing answer fail like a wrong one, with no separate check of the
    // optional.
    EXPECT_TRUE(later->value_or(false));
    // The sheet opened before the layer came is still the open one and takes its result normally.
    prompts.closeSheet(QStringLiteral("kept"));
    EXPECT_EQ(sheet->value_or(QVariant()).toString(), QStringLiteral("kept"));
}

TEST(UiPromptsHost, ConfirmDialog_ShowsItsTexts_DeleteTrue_CancelAndOutsideFalse)
{
    PageHarness harness;
    ASSERT_TRUE(harness.load(writeBlankPage(harness.dirs().root())));
    const QString body = QStringLiteral("This permanently deletes the recording and everything read from it, on this device "
                                        "and from your backup. It cannot be undone.");
    struct Case {
        const char *name;
        std::function<void()> act;
        bool expected;
    };
    const Case cases[] = {
        {"Delete", [&] { harness.click(QStringLiteral("Delete")); }, true},
        {"Cancel", [&] { harness.click(QStringLiteral("Cancel")); }, false},
        {"outside", [&] { UiInspector::clickAt(harness.window(), QPointF(10, 10)); }, false},
    };
    for (const Case &c : cases) {
        auto answer = startTask(UiPrompts::instance().confirmDialog());
        ASSERT_TRUE(harness.waitForText(QStringLiteral("Delete this check-in?"))) << c.name;
        // The text shows up before the popup has finished opening; waiting for both keeps the
        // click from landing on a dialog still moving.
        ASSERT_TRUE(harness.waitPopupOpened(QStringLiteral("confirmDialog")));
        EXPECT_TRUE(harness.hasText(body));
        c.act();
        // With the real frame the answer comes through the event loop, so it has to be pumped for,
        // unlike in the scripted tests.
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return answer->has_value(); })) << c.name;
        EXPECT_EQ(**answer, c.expected) << c.name;
        // The next case waits for the same title, so the old dialog must be gone or it would be
        // taken for the new one.
        ASSERT_TRUE(harness.waitForNoText(QStringLiteral("Delete this check-in?"))) << c.name;
    }
}

TEST(UiPromptsHost, SheetAndSnackbar_ShownByTheFrame)
{
    PageHarness harness;
    ASSERT_TRUE(harness.load(writeBlankPage(harness.dirs().root())));
    const QString sheetPath = harness.dirs().root() + QStringLiteral("/NoteSheet.qml");
    QFile f(sheetPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The seed goes all the way round: the caller passes "x", the sheet shows "Sheet for x", and
    // Save closes it with "x!", which proves both the property and the result.
    f.write("import QtQuick\nimport Velsa\nColumn { property string seed\n"
            "  Text { text: \"Sheet for \" + seed }\n"
            "  VelsaButton { text: \"Save\"; onClicked: UiPrompts.closeSheet(seed + \"!\") } }\n");
    // Flushes the text to disk before the frame loads the file.
    f.close();
    auto result = startTask(UiPrompts::instance().showSheet(QUrl::fromLocalFile(sheetPath).toString(), {{QStringLiteral("seed"), QStringLiteral("x")}}));
    ASSERT_TRUE(harness.waitForText(QStringLiteral("Sheet for x")));
    ASSERT_TRUE(harness.waitPopupOpened(QStringLiteral("bottomSheet")));  // done sliding in
    ASSERT_TRUE(harness.click(QStringLiteral("Save")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->toString(), QStringLiteral("x!"));
    EXPECT_TRUE(harness.waitForNoText(QStringLiteral("Sheet for x")));

    // Only 300 ms, and nobody closes it: the last check passes only if the frame takes the
    // snackbar away by itself.
    UiPrompts::instance().showSnackbar(QStringLiteral("Synced."), 300);
    EXPECT_TRUE(harness.waitForText(QStringLiteral("Synced.")));
    EXPECT_TRUE(harness.waitForNoText(QStringLiteral("Synced.")));
}
