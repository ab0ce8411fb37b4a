// What this program is: the instrument it updates and its own numbers.
#pragma once

#include "mirn/Product.h"

using Mirn::kInstrumentName;
inline constexpr int kVersionNumber = 111;
inline constexpr int kBuildNumber = 245;

// The boxes the window shows, with the instrument's name filled in where %s stands.
inline constexpr char kQuitCaption[] = "Pelko Update Tool";
inline constexpr char kQuitText[] = "Update is in progress. Are you sure you want to quit?";
inline constexpr char kAccessDeniedCaption[] = "Unable To Contact %s";
inline constexpr char kAccessDeniedText[] =
    "Unable to contact the %s connected to the USB-port. The instrument appears to be in use by another "
    "application.\n\nPlease make sure that you have no other Pelko applications running, then re-connect "
    "instrument or restart this application.";
// The status line once the box about a held instrument is answered.
inline constexpr char kHeldElsewhereStatus[] =
    "The %s is held by another program. Close that program (or any other Pelko application), then re-connect the "
    "instrument or restart this tool to try again.";

// What a user without permission to the instrument's USB device does about it.
inline constexpr char kNoPermissionRemedy[] =
    "Without permission to its USB device the instrument cannot be updated: install the tool's access rule for the "
    "instrument (see the README), then re-connect the instrument.";
inline constexpr char kHeldElsewhereRemedy[] =
    "Please make sure that you have no other Pelko applications running, then re-connect the instrument.";
