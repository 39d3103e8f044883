// The stored records the weekly cockpit's computations read. The full records
// live in lib/types; these computations take only the fields they use, so a
// test can hand them a small fixture and the screen its whole record.
import type {
  ReceiptDataset,
  StockItem as StoredStockItem,
  StockSnapshot,
  StoredInventoryEvent,
} from '../../lib/types';

export type {
  DeadStockCandidateCsvRow,
  DeadStockDrug,
  DeadStockEventColumns,
  DeadStockEvents,
  OrderPackageCandidate,
  OrderRecommendationRow,
  StoredInventoryEvent,
  WeeklyCockpitConditions,
  WeeklyCockpitDecision,
  WeeklyCockpitDecisionStatus,
  WeeklyCockpitGroup,
  WeeklyCockpitRow,
} from '../../lib/types';

// Of each stored event, the values the dead-stock candidates read (a claims
// month may be missing from a stored event).
export type DeadStockEvent = { receiptMonth: string | null } & Pick<
  StoredInventoryEvent,
  | 'eventIdentityKey'
  | 'eventDedupKey'
  | 'dispensingDate'
  | 'drugCode'
  | 'drugName'
  | 'unit'
  | 'yjCodes'
  | 'dispensedQuantity'
  | 'daysSupply'
>;

export type ReceiptDatasetEvents = Pick<ReceiptDataset, 'id' | 'generatedAt'> & { inventoryEvents: DeadStockEvent[] };

export type StockItem = Pick<StoredStockItem, 'yjCode' | 'receiptCode' | 'drugName' | 'stockUnit' | 'currentStockQuantity'>;

export type StockSnapshotItems = Pick<StockSnapshot, 'stockSnapshotId'> & { items: StockItem[] };
