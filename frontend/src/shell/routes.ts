import { CircleQuestionMark, ClipboardCheck, Database, FileText, History, Lock, type LucideIcon } from 'lucide-react';

export type RouteId = 'weekly-cockpit' | 'convert' | 'history' | 'settings' | 'security' | 'qa' | 'help';

export interface RouteEntry {
  id: RouteId;
  label: string; // the side bar's label, also the empty screen's title
  icon: LucideIcon;
}

// The side bar's buttons, in their order.
export const ROUTES: readonly RouteEntry[] = [
  { id: 'weekly-cockpit', label: '週次在庫', icon: ClipboardCheck },
  { id: 'convert', label: '採用薬リスト', icon: FileText },
  { id: 'history', label: '履歴', icon: History },
  { id: 'settings', label: '事前インポート', icon: Database },
  { id: 'security', label: 'セキュリティ', icon: Lock },
  { id: 'qa', label: 'QA', icon: CircleQuestionMark },
  { id: 'help', label: 'ヘルプ', icon: CircleQuestionMark },
];

export const START_ROUTE: RouteId = 'weekly-cockpit';
