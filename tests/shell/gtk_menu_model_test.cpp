/*
 * Checks the application menu at three levels: the table of submenus and entries, the GMenu model
 * built from it, and the action group that runs the commands. The entry ids tie these together:
 * "quit" in the table is "app.quit" in the model and plain "quit" in the group. Actions are
 * activated directly on the group, so no window takes part. References and strings obtained from
 * GIO are released by the code that asked for them.
 */
#include "shell/gtk_menu_model.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>

namespace trawlex::shell {
namespace {

// One entry as "label|id|accel", "-" for a separator.
std::vector<std::string> describe(const Submenu& submenu) {
    std::vector<std::string> out;
    for (const auto& e : submenu.entries) {
        // An entry without an accelerator keeps its last bar, as in "About trawlex|about|".
        out.push_back(e.separator ? "-" : std::string(e.label) + "|" + std::string(e.id) + "|" + std::string(e.accel));
    }
    return out;
}

TEST(MenuModel, TableHoldsTheThreeSubmenusInOrder) {
    auto table = app_menu_table();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].label, "trawlex");
    EXPECT_EQ(describe(table[0]), (std::vector<std::string>{
                                      "About trawlex|about|", "-", "Check for Updates\u2026|check-updates|", "-",
                                      "Services|services|", "-", "Hide trawlex|hide|", "Hide Others|hide-others|",
                                      "Show All|show-all|", "-", "Quit trawlex|quit|<Primary>q"}));
    EXPECT_EQ(table[1].label, "Edit");
    // <Primary> is GTK's portable name for the main shortcut modifier, which is Ctrl on Linux.
    EXPECT_EQ(describe(table[1]),
              (std::vector<std::string>{"Undo|undo|<Primary>z", "Redo|redo|<Primary><Shift>z", "-", "Cut|cut|<Primary>x",
                                        "Copy|copy|<Primary>c", "Paste|paste|<Primary>v",
                                        "Select All|select-all|<Primary>a"}));
    EXPECT_EQ(table[2].label, "Window");
    EXPECT_EQ(describe(table[2]), (std::vector<std::string>{"Minimize|minimize|<Primary>m", "Maximize|maximize|",
                                                            "Close Window|close-window|<Primary>w"}));
}

TEST(MenuModel, CheckForUpdatesLabelEndsWithOneEllipsisCharacter) {
    // Separators count as entries: About is 0, the separator 1 and this one 2.
    const auto& entry = app_menu_table()[0].entries[2];
    EXPECT_EQ(entry.id, kCheckUpdatesId);
    // These three bytes are the UTF-8 form of U+2026. Three dots would look much the same but are
    // different text.
    EXPECT_TRUE(entry.label.ends_with("Updates\xE2\x80\xA6"));
    EXPECT_FALSE(entry.label.ends_with("..."));
}

// Gives an empty string when the attribute is missing, so an item without an accelerator compares
// equal to a table entry whose accel is empty. GIO hands over a newly allocated string, which is
// copied and then freed.
std::string string_attribute(GMenuModel* model, int index, const char* name) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return {};
    std::string out = value;
    g_free(value);
    return out;
}

// The model's items of one submenu as "label|action|accel", sections separated by "-".
std::vector<std::string> walk(GMenuModel* submenu) {
    std::vector<std::string> out;
    for (int s = 0; s < g_menu_model_get_n_items(submenu); ++s) {
        // The items directly under a submenu are links to sections, and the entries lie one level
        // deeper. The link is a new reference, released at the end of the pass.
        GMenuModel* section = g_menu_model_get_item_link(submenu, s, G_MENU_LINK_SECTION);
        EXPECT_NE(section, nullptr);
        if (!section) continue;
        // A separator belongs between two sections, so none precedes the first. The four
        // separators of the first submenu become five sections, and this line puts the four marks
        // back.
        if (s > 0) out.push_back("-");
        for (int i = 0; i < g_menu_model_get_n_items(section); ++i) {
            out.push_back(string_attribute(section, i, G_MENU_ATTRIBUTE_LABEL) + "|" +
                          string_attribute(section, i, G_MENU_ATTRIBUTE_ACTION) + "|" +
                          string_attribute(section, i, "accel"));
        }
        g_object_unref(section);
    }
    return out;
}

TEST(MenuModel, ModelFollowsTheTableWithSeparatorsAsSections) {
    GMenu* bar = build_app_menu_model();
    GMenuModel* model = G_MENU_MODEL(bar);
    auto table = app_menu_table();
    // The loop below counts to three in both the model and the table, so any other number has to
    // end the test here.
    ASSERT_EQ(g_menu_model_get_n_items(model), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(string_attribute(model, i, G_MENU_ATTRIBUTE_LABEL), table[i].label);
        GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU);
        ASSERT_NE(submenu, nullptr);
        std::vector<std::string> expected;
        for (const auto& e : table[i].entries) {
            expected.push_back(e.separator ? "-"
                                           : std::string(e.label) + "|app." + std::string(e.id) + "|" +
                                                 std::string(e.accel));
        }
        EXPECT_EQ(walk(submenu), expected) << table[i].label;
        g_object_unref(submenu);
    }
    g_object_unref(bar);
}

TEST(MenuModel, CheckForUpdatesRunsItsCommandOncePerActivation) {
    int checks = 0;
    MenuCommands commands;
    // The command refers to a local counter and lives on in the action group, which is released
    // before the counter goes out of scope.
    commands[std::string(kCheckUpdatesId)] = [&] { ++checks; };
    GSimpleActionGroup* group = build_app_menu_actions(std::move(commands));
    GActionGroup* actions = G_ACTION_GROUP(group);
    // GIO silently ignores activation of a disabled simple action, so without this check a
    // disabled item would only show up as a wrong count.
    ASSERT_TRUE(g_action_group_get_action_enabled(actions, "check-updates"));
    g_action_group_activate_action(actions, "check-updates", nullptr);
    EXPECT_EQ(checks, 1);
    g_action_group_activate_action(actions, "check-updates", nullptr);
    EXPECT_EQ(checks, 2);
    // Another item does not reach it.
    g_action_group_activate_action(actions, "about", nullptr);
    EXPECT_EQ(checks, 2);
    g_object_unref(group);
}

TEST(MenuModel, EveryItemHasAnActionEnabledOnlyWithACommand) {
    MenuCommands commands;
    int runs = 0;
    // Six ids get a command, all raising the same counter. Three of them are expected to stay
    // disabled regardless, and paste is left out to show an item without a command.
    for (const char* id : {"about", "quit", "services", "hide-others", "show-all", "copy"}) commands[id] = [&] { ++runs; };
    GSimpleActionGroup* group = build_app_menu_actions(std::move(commands));
    GActionGroup* actions = G_ACTION_GROUP(group);
    std::set<std::string> ids;
    for (const auto& submenu : app_menu_table()) {
        for (const auto& e : submenu.entries) {
            if (e.separator) continue;
            const std::string id(e.id);
            // insert() reports false for an id seen before, which matters because an action group
            // holds one action per name.
            EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
            ASSERT_TRUE(g_action_group_has_action(actions, id.c_str())) << id;
        }
    }
    // Seven entries in the first submenu, six in Edit and three in Window, separators left out.
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_TRUE(g_action_group_get_action_enabled(actions, "about"));
    EXPECT_TRUE(g_action_group_get_action_enabled(actions, "copy"));
    EXPECT_FALSE(g_action_group_get_action_enabled(actions, "paste"));
    // No Linux counterpart: disabled even with a command.
    for (const char* id : {"services", "hide-others", "show-all"}) {
        EXPECT_FALSE(g_action_group_get_action_enabled(actions, id)) << id;
        // Activating a disabled action has no effect, so the counter must still be zero after all
        // three, although each was given a command.
        g_action_group_activate_action(actions, id, nullptr);
    }
    EXPECT_EQ(runs, 0);
    g_object_unref(group);
}

}  // namespace
}  // namespace trawlex::shell
