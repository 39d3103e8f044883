// The stored records the weekly cockpit's computations read, in their JSON
// form, with only the fields those computations use.

export interface OrderPackageCandidate {
  packageKey: string;
  label: string;
  packageUnitQuantity: number | null;
  packageUnitUnit: string | null;
  packageTotalQuantity: number | null;
  packageTotalUnit: string | null;
  packageQuantity: number;
  packageUnit: string;
  packageForm: string;
  salesPackageUnitCode: string | null;
  hot13: string;
  individualDrugCode: string;
  receiptCodes: string[];
  unitMatches: boolean;
  preferred: boolean;
}

export type Confidence = 'high' | 'medium' | 'low' | 'exclude_by_default';

export interface OrderRecommendationRow {
  drugKey: string;
  drugCode: string;
  yjCodes: string[];
  drugName: string;
  unit: string;
  confidence: Confidence;
  forecastQuantity: number;
  currentStockQuantity: number | null;
  currentStockUnit: string | null;
  currentStockValue: number | null;
  requiredQuantity: number;
  recommendedPackageCount: number | null;
  recommendedOrderQuantity: number | null;
  selectedPackage: OrderPackageCandidate | null;
  packageCandidates: OrderPackageCandidate[];
  salesPackageUnitCode: string | null;
  formula: string;
  matchReason: string;
  calculationReason: string;
  warning: string;
  generatedAt: string;
  appVersion: string;
}

export type WeeklyCockpitGroup = 'order_now' | 'needs_review' | 'no_action';
export type WeeklyCockpitDecisionStatus = 'pending' | 'approved' | 'skipped';

export interface WeeklyCockpitDecision {
  status: WeeklyCockpitDecisionStatus;
  selectedPackageKey: string | null;
  updatedAt: string;
}

export interface WeeklyCockpitRow {
  order: OrderRecommendationRow;
  group: WeeklyCockpitGroup;
  reasons: string[];
  seasonal: boolean;
  firstCandidate: boolean;
  estimatedOrderAmount: number | null;
  decision: WeeklyCockpitDecision;
}

export interface WeeklyCockpitConditions {
  predictionStartDate: string;
  predictionEndDate: string;
  earlyWindowDays: number;
  lateWindowDays: number;
  historyMonths: number;
  highCostOrderAmountThreshold: number;
  stockSnapshotId: string;
  stockSnapshotImportedAt: string;
  stockSnapshotAsOfDate: string | null;
}

// The parts of a run these computations read; the screen's own record
// (with the import, quality and review reports) extends it.
export interface WeeklyCockpitRunCore {
  id: string;
  generatedAt: string;
  conditions: WeeklyCockpitConditions;
  rows: WeeklyCockpitRow[];
  outputCsvFileName: string | null;
  outputPdfFileName: string | null;
}

export interface StoredInventoryEvent {
  eventIdentityKey: string;
  eventDedupKey: string;
  dispensingDate: string | null;
  receiptMonth: string;
  drugCode: string;
  drugName: string;
  unit: string;
  yjCodes: string[];
  dispensedQuantity: number | null;
  daysSupply: number | null;
}

export interface ReceiptDatasetEvents {
  id: string;
  generatedAt: string;
  inventoryEvents: StoredInventoryEvent[];
}

export interface StockItem {
  yjCode: string | null;
  receiptCode: string | null;
  drugName: string;
  stockUnit: string;
  currentStockQuantity: number;
}

export interface StockSnapshotItems {
  stockSnapshotId: string;
  items: StockItem[];
}

// One dead-stock candidate as the back end's CSV writer takes it.
export interface DeadStockCandidateCsvRow {
  medicineCode: string;
  medicineName: string;
  standard: string;
  unit: string;
  lastUsedOn: string;
  daysSinceLastUsed: string;
  monthlyAverageQuantity: string;
  recent3MonthQuantity: string;
  predictedNextUseOn: string;
  daysOverdue: string;
  currentStockQuantity: string;
  stockTurnoverMonths: string;
  estimatedSurplusQuantity: string;
  riskLevel: string;
  candidateReason: string;
  source: string;
}
