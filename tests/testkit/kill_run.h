#pragma once

// An update run in a process of its own that ends itself at a chosen moment of its apply,
// as a kill from outside would end it there, and what the launcher's next start finds.
#include <chrono>
#include <string>
#include <vector>

#include "testkit/update_fixture.h"
#include "update/manifest.h"

namespace launcher::test {

// The exit code of a run that ended itself at its moment.
inline constexpr long kKilledExitCode = 77;

// The child's side, for a TEST body of the test program: runs a repair run of the
// installation the environment names against its release, with the installation's
// "launcher.exe" as the running launcher, and ends the process at its moment:
//   "renamed:<path>"  right after that asset's file got its target's name
//   "renamed-ahead"   once the first batch's new names have been renamed ahead
//   "progress:<n>"    right after the n-th file was committed in list order
//   "after:<n>:<us>"  that many microseconds after the apply's n-th event: its start
//                     (the first) and each rename, in the order they happen
// Answers false (and does nothing) when this process is not such a child.
bool RunUpdateUntilKilled();

// The parent's side: runs this program's test testName (whose body calls
// RunUpdateUntilKilled) against the installation and the release, killed at the moment.
// Answers its exit code once it has ended: kKilledExitCode when it ended at its moment,
// 0 when it ran to its end first, -1 when it did neither within two minutes.
long RunUpdateInChild(const std::string& testName, const InstallFolder& install, const Release& release,
                      const std::string& moment);

// The child run, with no moment of its own, under a Wine server of its own: in a prefix of
// its own below the build folder (made on first use; test programs running at once take
// turns with it), whose whole server is killed, and every process with it, delay after
// the apply's journal appeared. Answers whether the journal appeared; output gets what
// the child and the kill printed.
bool RunUpdateUntilServerKilled(const std::string& testName, const InstallFolder& install, const Release& release,
                                std::chrono::milliseconds delay, std::string& output);

// The killed run's log.
std::string ChildLog(const InstallFolder& install);

// The installation's running launcher, as RunUpdateUntilKilled sees it.
std::filesystem::path LauncherOf(const InstallFolder& install);

// What the launcher's next start does before its update run: the previous image removed,
// a staged launcher installed in the running one's place.
void StartLauncherAgain(const InstallFolder& install);

// A run that completes a pending apply and ends there, as a start without the manifest
// would: its manifest address is refused before anything is fetched.
PatchStatus RecoverOnly(const InstallFolder& install);

// The manifest's files that do not hold their content (the launcher's own file may hold it
// under the staged name, as the scan allows), and any temporary file of theirs.
std::vector<std::string> NotInstalled(const InstallFolder& install, const Manifest& manifest);

// Everything by which the installation differs from the manifest, one line each: files
// missing or with other content, files the manifest does not list (the launcher's caches
// apart), temporary files, a staging folder left behind. Empty when byte-identical.
std::vector<std::string> TreeDifferences(const InstallFolder& install, const Manifest& manifest);

// Copies an installation's files (its caches left out) into another's folder.
void CopyInstallation(const InstallFolder& from, const InstallFolder& to);

// Lines joined for a failure message.
std::string Lines(const std::vector<std::string>& lines);

}  // namespace launcher::test
