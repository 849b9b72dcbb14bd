#pragma once
// A campaign run started from the window, set up as the headless command sets it up (CampaignRun.h).
#include "app/delivery/Campaign.h"

class TIdSMTP;
class TStopSwitch;
struct SendRunInput;
struct TDeliverySettings;

// Runs it on `smtp`, whose security settings are already set. A refused setting, an unreadable
// image under keep-going or a journal that cannot be used fails with Exception before connecting.
TCampaignResult RunWindowCampaign(TIdSMTP& smtp, const SendRunInput& input, const TDeliverySettings& delivery,
                                  TStopSwitch& stop, TCampaignReport& report);
