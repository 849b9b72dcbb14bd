#pragma once
// The command's advice on a conversation that could not be secured: the options that help.
#include "smtp/SecurityAdvice.h"

class TCommandSecurityAdvice : public TSecurityAdvice {
public:
  std::string Advice(SecurityAdviceCase what, int port) const override;
};
