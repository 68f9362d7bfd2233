// GameSearchStrategy: where on this computer a game's directory may be found.
//
// Each function looks in one place (the launcher settings files, shortcuts, the recently run
// programs, running processes, the fixed disks' top-level folders) and returns a directory or "".
// Validating the candidate is the caller's job. Log lines name the unit "GameSearchStrategy".
//
// The game application list and the recent process map are process-wide and unlocked: fill and
// use them on the host's thread. The recent-program enumeration runs once per process life.
//
// Every game's search looks at the same sources (the process list, the shortcut folders, the disk
// folders). A SearchPass reads each of them once, at its first use, and answers every later
// question from what it read, so deriving N games costs one walk of the sources plus N look-ups.
// A strategy called while no pass is in use reads its source for that call alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace GameSearchStrategy {

// The sources of one derivation pass. A pass never outlives its work: a change on disk or a
// process started after a source was read is seen by the next pass. Host thread only.
class SearchPass {
 public:
  SearchPass();
  ~SearchPass();
  SearchPass(const SearchPass&) = delete;
  SearchPass& operator=(const SearchPass&) = delete;

  // Makes |pass| the one the strategies read from while the scope lives; a pass that spans
  // several turns of the loop is in use only during each of its slices. Scopes nest.
  class Use {
   public:
    explicit Use(SearchPass& pass);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    SearchPass* previous_;
  };
  // The pass in use, or null.
  static SearchPass* Current();

  // Reads every source now: the process list, the shortcut folders (the start menu's folder
  // |start_menu_folder|, desktop, quick launch, pinned taskbar) and the disk folders named in
  // |disk_folders| ("" for the drives' roots), so that the searches of the pass only look up.
  // Any thread, while no other thread uses the pass: it reads the settings, the file system and
  // the processes, no state of the library, and logs nothing.
  void ReadSources(const std::wstring& start_menu_folder, const std::vector<std::wstring>& disk_folders);

  // How often each source was read in this pass (for tests): process walks, shortcut folders,
  // disk folders (a drive's folder with its sub-folders).
  struct Reads {
    int process_walks = 0;
    int shortcut_folders = 0;
    int disk_folders = 0;
  };
  const Reads& reads() const { return reads_; }

  struct Sources;
  Sources& sources() { return *sources_; }
  Reads& mutable_reads() { return reads_; }

 private:
  std::unique_ptr<Sources> sources_;
  Reads reads_;
};

// InstallPath of the game's section in all-users application data \ "VarneLaucher.ini".
std::wstring GetAppDataGamePath(unsigned game_client_id);
// InstallPath of the game's section in all-users documents \ "VarneLauncher" \ "VarneLaucher.ini".
std::wstring GetCommonDocumentGamePath(unsigned game_client_id);

// Shortcut searches in the start-menu programs \ |folder|, on the desktop, in the quick-launch
// and in the pinned-taskbar folders.
std::wstring GetStartMenuGamePath(const std::wstring& folder, const std::wstring& exe);
std::wstring GetDesktopGamePath(const std::wstring& exe);
std::wstring GetQuickLaunchGamePath(const std::wstring& exe);
std::wstring GetTaskPinGamePath(const std::wstring& exe);
// The directory of the first shortcut in |dir| whose name contains "lnk" (case counts) and whose
// existing target is longer than |exe| and ends with it ignoring case.
std::wstring GetGamePath(const std::wstring& dir, const std::wstring& exe);

// The directory of a running process whose image name is |exe| (ignoring case).
std::wstring GetProcessGamePath(const std::wstring& exe);
// The directory above that one.
std::wstring GetUpdaterProcessGamePath(const std::wstring& exe);
// The directory of the recently run program |exe|, one level further up when |up| is non-zero.
// The first call fills the recent process map (also for a null |exe|).
std::wstring GetRecentProcessGamePath(wchar_t* exe, int up);

// The first top-level folder (below each fixed drive's root \ |folder|, or the root itself when
// |folder| is empty) that holds |exe|. Looks exactly one level deep; fixed drives only.
std::wstring GetSpecialLocation(const std::wstring& folder, const std::wstring& exe);

// The directory two levels above |path|.
std::wstring GetGrandParentPath(const std::wstring& path);

// Appends a non-empty executable name to the game application list, which the recent-program
// enumeration matches; a name added after it ran only counts. The count: names ever added.
void AddGameApp(const std::wstring& name);
int GetGameAppCount();

// The install search place |row| (1 to 13) in plain words ("desktop shortcut"); "" for others.
const char* PlaceName(int row);
// How a game's folder was found, in the words every table uses: "saved install path" for 0, else
// "install search, place N (PlaceName)".
std::string FoundByText(int row);


}  // namespace GameSearchStrategy
