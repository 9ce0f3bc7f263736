#pragma once

#include <QString>

// The program file's own path, which names the settings file and the log
// beside it. Qt gives none when the path's bytes are not UTF-8 (a folder
// named in KOI8-R, say), and a name built from that would be a file in the
// current folder. Here the folder is then reached through a descriptor the
// process keeps open on it ("/proc/self/fd/N/velmo"), so the files beside
// the program are found whatever bytes the folder's name holds.
namespace ProgramFile {

// The program file's path, usable with every file call of the program; empty
// when even that fails (the program file's own name is not UTF-8, or the
// system does not say where it is), and refusal() then says why.
QString path();
QString refusal();

// `file` as the user knows it: a path through the kept descriptor is shown
// with the folder's real name, its undecodable bytes as "?".
QString displayName(const QString &file);

} // namespace ProgramFile
