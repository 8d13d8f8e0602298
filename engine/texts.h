// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The texts the operator reads, written once: the engine shows them, and the
// window and the command line compare with them or show them themselves, so
// a change of wording here reaches every front end at once.

namespace tervolt {

// The Info field, in the order a download can show it.
inline constexpr char kInfoReset[] = "Reset";
inline constexpr char kInfoSearching[] = "Searching for bootloader.";
inline constexpr char kInfoSearchCancelled[] = "Cancel of searching for bootloader.";
inline constexpr char kInfoWriting[] = "Writing, please wait !";
inline constexpr char kInfoAllOk[] = "All OK !";
inline constexpr char kInfoWritingCancelled[] = "Cancel of writing !";
inline constexpr char kInfoWrongWriting[] = "Wrong writing !";
inline constexpr char kInfoTimeout[] = "Timeout of communication !";  // a search given up
inline constexpr char kInfoHexFileError[] = "Hex file error !";       // a file refused
// In place of "Reset" when the board's reset is pressed by hand.
inline constexpr char kInfoPressReset[] = "Press the target's reset now";

// Boxes. Their line breaks are "\n\r", all but the search's "\r\n".
// The first line of every box about the file's text; the line's own
// follows.
inline constexpr char kHexFileErrorHead[] = "Hex file error !\n\r";
inline constexpr char kNoFileBox[] = "No hex file specified or \n\rfile does not exist !";
// In its place when the system refused the path as too long: the file may
// well be there.
inline constexpr char kPathTooLongBox[] = "Path of the hex file is \n\rtoo long for the system !";
inline constexpr char kChangedBox[] = "Hex file error !\n\rThe file changed during the download !";
inline constexpr char kTimeoutBox[] = "Timeout of communication !";
inline constexpr char kSearchTimeoutBox[] =
    "Timeout of communication, \r\nplease check port and ready of PIC for download !";
inline constexpr char kWritingErrorBox[] = "Writing error !";
// Opening the port, one box per step. The first two a front end also shows
// before any open: a port name that leads nowhere ends as an open would, a
// speed that is no number as the write of the parameters would.
inline constexpr char kOpenPortError[] = "Open port error !";
inline constexpr char kWriteParametersError[] = "Write port parameters error !";
inline constexpr char kReadParametersError[] = "Read port parameters error !";
inline constexpr char kSetTimeoutsError[] = "Set communication timeout error !";
inline constexpr char kClearBuffersError[] = "Clear buffers error !";

// A watched HEX file, each after the file's name; shown between "--- " and
// " ---" as a line of the console's own.
inline constexpr char kBuildChanged[] = " changed, writing";
inline constexpr char kBuildSame[] = " rewritten with the same content, not written";
// After the name, ": " and why the check refused it.
inline constexpr char kBuildRefusedTail[] = "; not written, waiting for the next change";
inline constexpr char kBuildUnreadable[] = "cannot be read";

}  // namespace tervolt
