// Saving the order-list PDF of a saved weekly run: the run is checked before
// the file is written and takes the file's name afterwards.
#pragma once

#include "orders/order_pdf.hpp"

namespace tavrel {

// The link to the weekly runs of the application data folder.
WeeklyRunPdfLink weekly_run_pdf_link();

Result<OrderRecommendationPdfExportResult> save_order_recommendation_pdf(OrderRecommendationPdfSaveRequest request);

}  // namespace tavrel
