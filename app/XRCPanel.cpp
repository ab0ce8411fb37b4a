/*
 * Registers myXRCPanel with the toolkit's class registry as a wxPanel.
 */
#include "app/XRCPanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(myXRCPanel, wxPanel);
