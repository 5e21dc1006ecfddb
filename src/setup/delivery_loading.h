// Loading of the delivery sequence from the main input.
#pragma once

namespace brix {

//! Gathers the main input's delivery directive lines (activate:, transform:, deliver:, group:, ...) in
//! input order, appends "deliver: all" when none of them delivers, and hands every line to the delivery
//! manager (brix::deliveryManager.add), which files them.
void loadDeliverySequence();

}  // namespace brix
