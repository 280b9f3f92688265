// The main screen of Kelvane: the file list at the left of BrowserScreen, the record fields or the status
// of the entry under the cursor, and the command loop. A call of RunBrowser owns its prefix, mask and
// cursor; the listing (browser/Listing.h) and the one SauceRecord belong to the browser.
#pragma once

#include <cstdint>
#include <string>

#include "browser/FileList.h"

// Lists prefix + mask, shows the browser and runs commands until Esc. Entered with the palette faded
// out; returns with it faded in and the browser screen showing.
void RunBrowser(const std::string& prefix, const std::string& mask);

// The attribute word of the prefix + entry name, 0 when the query fails.
uint16_t EntryAttribute(const std::string& prefix, int16_t entry);
