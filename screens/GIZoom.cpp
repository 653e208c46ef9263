#include "screens/GIZoom.h"

#include "_game/GVSpace.h"
#include "platform/PMsg.h"

bool GIZoom::OnInput(uint32_t msg, uint32_t wParam, int32_t)
{
    if (msg == WM_KEYDOWN) {
        if ((wParam == 27 || wParam == 32) && g_mainView)
            g_mainView->fastForward = 1;
        return true;
    }
    if (msg == WM_LBUTTONDOWN) {
        if (g_mainView)
            g_mainView->fastForward = 1;
        return true;
    }
    return false;
}
