#include "screens/GIDate.h"

#include "screens/GIMail.h"

void GIDate::ShowMail()
{
    for (GIInterface* screen : Registry())
        if (auto* mail = dynamic_cast<GIMail*>(screen)) {
            mail->Show();
            return;
        }
}
