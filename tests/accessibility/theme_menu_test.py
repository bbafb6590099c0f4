"""Changing the theme through the menus: Settings and Theme open through their actions, the five
theme entries are radio menu items with CHECKED on the current theme, and choosing another one
moves CHECKED to it."""
import pyatspi

from solvane_window import Window, press, run, states

THEMES = ["Light", "Dark", "Green Phosphor", "Amber CRT", "Classic Blue"]


def open_theme_menu(window):
    press(window.wait_find(pyatspi.ROLE_MENU, "Settings"))
    theme = window.wait_find(pyatspi.ROLE_MENU, "Theme")
    assert theme.parent.name == "Settings"
    press(theme)
    window.wait_find(pyatspi.ROLE_RADIO_MENU_ITEM, THEMES[-1])
    return {name: window.find(pyatspi.ROLE_RADIO_MENU_ITEM, name) for name in THEMES}


def checked(entries):
    return sorted(name for name, entry in entries.items()
                  if pyatspi.STATE_CHECKED in states(entry))


def test(appdir):
    window = Window(appdir)
    try:
        entries = open_theme_menu(window)
        assert all(entry is not None for entry in entries.values()), entries
        assert all(entry.parent.name == "Theme" for entry in entries.values())
        assert all(pyatspi.STATE_CHECKABLE in states(entry) for entry in entries.values())
        assert checked(entries) == ["Light"], checked(entries)
        press(entries["Amber CRT"])
        window.wait_for(lambda: window.find(pyatspi.ROLE_RADIO_MENU_ITEM) is None,
                        "the menu to close")
        entries = open_theme_menu(window)
        assert checked(entries) == ["Amber CRT"], checked(entries)
        with open(window.home + "/config/Merrow/Solvane.conf") as config:
            assert "theme=amber-crt" in config.read()
    finally:
        assert window.close() == 0


run(test)
