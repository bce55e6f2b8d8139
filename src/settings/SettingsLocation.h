#pragma once

#include <QString>

// Where a run keeps its settings file, its chat logs and nothing else: the profile folder.
//
// With --profile DIR it is DIR, created when missing. Without it, it is the program's own
// folder, as always; an installed program cannot write there, and then the profile is the
// user's configuration folder for Corvane, $XDG_CONFIG_HOME/corvane (~/.config/corvane).
struct SettingsLocation
{
    QString directory;     // absolute; empty when error is set
    bool fallback = false; // the program's folder could not be written
    QString error;         // why no folder could be used

    bool isValid() const { return error.isEmpty(); }
    QString settingsFile() const;
    QString logDirectory() const;

    // profile: the --profile value, empty when not given. programDirectory: the folder of
    // the executable.
    static SettingsLocation resolve(const QString& profile, const QString& programDirectory);

    // $XDG_CONFIG_HOME/corvane, or ~/.config/corvane when that is unset or not absolute.
    static QString userConfigDirectory();
};
