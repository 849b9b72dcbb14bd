#pragma once
// A campaign run started from the window: the message, the relays, the journal (new, or the
// earlier run's when resuming) as the headless command sets them up, then TCampaign.
#include "app/Campaign.h"
#include "platform/StringList.h"

class TIdSMTP;
class TStopSwitch;
struct SendRunInput;
struct TDeliverySettings;

// Runs it on `smtp`, whose security settings are already set. A refused setting, an unreadable
// image under keep-going or a journal that cannot be used fails with Exception before connecting.
TCampaignResult RunWindowCampaign(TIdSMTP& smtp, const SendRunInput& input, const TStringList& imageExtensions,
                                  const TDeliverySettings& delivery, TStopSwitch& stop, TCampaignReport& report);
