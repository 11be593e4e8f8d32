// Paths and drives. Linux paths have no drive letter: every drive-rooted path of the system maps to
// one folder, $VELMORA_ROOT (default "/"). Folder texts end with "/".
#pragma once
#include <string>
#include <string_view>

namespace os {

// $VELMORA_ROOT with a final "/", read at each call so that tests can point it elsewhere.
std::string DriveRoot();
// A drive-rooted Windows path ("C:\VELMORA\x.txt" or "\VELMORA\x.txt") on the drive root.
std::string OnDrive(std::string_view windowsPath);
// The Linux path of a name a Windows caller or setting wrote, given in UTF-8 (so that the file gets
// the name the caller wrote, as any Linux program will look for it): "C:\..." and "\..." lie on the
// drive root, "\\server\share\..." under its "unc/" folder (where port mappings find shares), and
// any other name stays as it is, absolute or relative; "\" separates folders everywhere.
std::string HostPath(std::string_view windowsName);

std::string ExecutablePath();                     // the running program (/proc/self/exe)
std::string ModulePath(const void* addressInModule);  // the loaded module holding that address
std::string TempFolder();                         // $TMPDIR or /tmp, with a final "/"

std::string FolderOf(std::string_view path);      // with its final "/"
std::string FileNameOf(std::string_view path);    // name and extension
std::string WithTrailingSlash(std::string_view folder);

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Creates the last level only (its parent must exist); true when the folder exists afterwards.
bool CreateFolder(const std::string& path);

}  // namespace os
