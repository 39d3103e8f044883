// The stored records the weekly cockpit's computations read. The full records
// live in lib/types; these computations take only the fields they use, so a
// test can hand them a small fixture and the screen its whole record.
import type { ReceiptDataset, StockItem as StoredStockItem, StockSnapshot, WeeklyCockpitRun } from '../../lib/types';

export type {
  DeadStockCandidateCsvRow,
  OrderPackageCandidate,
  OrderRecommendationRow,
  StoredInventoryEvent,
  WeeklyCockpitConditions,
  WeeklyCockpitDecision,
  WeeklyCockpitDecisionStatus,
  WeeklyCockpitGroup,
  WeeklyCockpitRow,
} from '../../lib/types';

export type WeeklyCockpitRunCore = Pick<
  WeeklyCockpitRun,
  'id' | 'generatedAt' | 'conditions' | 'rows' | 'outputCsvFileName' | 'outputPdfFileName'
>;

export type ReceiptDatasetEvents = Pick<ReceiptDataset, 'id' | 'generatedAt' | 'inventoryEvents'>;

export type StockItem = Pick<StoredStockItem, 'yjCode' | 'receiptCode' | 'drugName' | 'stockUnit' | 'currentStockQuantity'>;

export type StockSnapshotItems = Pick<StockSnapshot, 'stockSnapshotId'> & { items: StockItem[] };
