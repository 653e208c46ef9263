/*
 * Hurries the camera flight on Esc (27), Space (32) or a left press, and reports key and left
 * presses as handled even without a main view.
 */
#include "screens/GIZoom.h"

#include "screens/ScreenView.h"
#include "platform/PMsg.h"

bool GIZoom::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    if (msg == WM_KEYDOWN) {
        if ((wParam == 27 || wParam == 32) && ScreenView::Main())
            ScreenView::Main()->FastForward();
        return true;
    }
    if (msg == WM_LBUTTONDOWN) {
        if (ScreenView::Main())
            ScreenView::Main()->FastForward();
        return true;
    }
    return false;
}
