#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <string_view>

namespace corvenna {

// The files a run names itself beside the user's (the journal, PROJECT.previous, the lock). Their
// names are known in advance, so anyone who can write in the folder can put a symbolic link
// there first; none of these functions ever writes through one, and each file gets the
// permissions of the files it sits beside, since it holds what they hold.

// The permission bits for files made beside `besides`: those every existing regular file among
// them shares (a private project keeps its copies private), always readable and writable by the
// owner; as the umask gives when none exists yet.
mode_t SideFileMode(const QStringList& besides);

// Writes bytes as `path` through a fresh file renamed over the name, so a link found there is
// replaced, never followed; the data reaches the disk before the rename. Returns an error text
// naming the path, or empty.
QString ReplaceSideFile(const QString& path, std::string_view bytes, mode_t mode);

// Makes a fresh file beside `path` (path.XXXXXX) with `mode` and renames it over `path` once
// `head` is in it; returns its descriptor opened for appending, or -1 with errno set.
int CreateSideFile(const QString& path, std::string_view head, mode_t mode);

// Opens an existing side file for reading and appending without following a link; -1 with errno
// set.
int OpenSideFile(const QString& path);

// Removes `path` only while it still names the file `fd` has open: a name someone replaced since
// is left alone.
void RemoveSideFile(const QString& path, int fd);

// Writes the folders' entries of the given files to disk, so the renames that put them in place
// survive a crash.
void SyncFolders(const QStringList& files);

// The system's reason for the last failure, with what failed and the path.
QString SideFileError(const QString& what, const QString& path);

}  // namespace corvenna
