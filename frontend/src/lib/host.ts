// The host's own services within the access rules: native dialogs, the
// process, and files dropped on the window.
import { invokeHost } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[]; // without the dot; matched in either letter case
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
}

// One path, several paths (multiple), or null when the user cancelled.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invokeHost('dialog:open', { ...options });
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invokeHost('dialog:save', { ...options });
}

export type MessageKind = 'info' | 'warning' | 'error';

export function message(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<null> {
  return invokeHost('dialog:message', { message: text, ...options });
}

// A yes/no question; true for yes.
export function confirm(text: string, options: { title?: string; kind?: MessageKind } = {}): Promise<boolean> {
  return invokeHost('dialog:confirm', { message: text, ...options });
}

export function relaunch(): Promise<null> {
  return invokeHost('process:restart');
}

export function exitApp(code = 0): Promise<null> {
  return invokeHost('process:exit', { code });
}

export type DragDropType = 'enter' | 'over' | 'leave' | 'drop';

export interface DragDropEvent {
  type: DragDropType;
  paths: string[];
}

export const DRAG_DROP_EVENT = 'tavrel-drag-drop';

// Files dragged over or dropped on the window, with their native paths.
// Answers the function that stops listening.
export function onDragDrop(listener: (event: DragDropEvent) => void): () => void {
  const handle = (event: Event) => listener((event as CustomEvent<DragDropEvent>).detail);
  window.addEventListener(DRAG_DROP_EVENT, handle);
  return () => window.removeEventListener(DRAG_DROP_EVENT, handle);
}

// The pickers answer null when the user cancelled; a dialog that could not
// open or refused the chosen files rejects, for the screen to show why.

// One file of the kind named, or null.
async function pickOneFile(name: string, extensions: string[]): Promise<string | null> {
  const chosen = await openDialog({ directory: false, multiple: false, filters: [{ name, extensions }] });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  return path || null;
}

// The national drug master, CSV or a ZIP holding it.
export const pickDrugMasterFile = () => pickOneFile('医薬品マスター', ['zip', 'csv']);

// The HOT code master: its ZIP, TXT or CSV form.
export const pickHotMasterFile = () => pickOneFile('HOTコードマスター', ['zip', 'txt', 'csv']);

// A current-stock file of any vendor's layout.
export const pickStockCsvFile = () => pickOneFile('現在庫CSV', ['csv', 'tsv', 'txt']);

// Claims files picked in the open dialog; null when it was cancelled.
export async function pickClaimsFiles(): Promise<string[] | null> {
  const chosen = await openDialog({
    directory: false,
    multiple: true,
    filters: [{ name: '調剤レセプト', extensions: ['cyo'] }],
  });
  if (chosen === null) return null;
  return Array.isArray(chosen) ? chosen : [chosen];
}

// One folder picked in the open dialog; null when none was.
export async function pickFolder(): Promise<string | null> {
  const chosen = await openDialog({ directory: true, multiple: false });
  const folder = Array.isArray(chosen) ? chosen[0] : chosen;
  return folder || null;
}

// Asks before something is lost (stored data deleted, unsaved changes
// dropped); only a plain yes goes on. A question that could not be asked
// counts as no: nothing is lost unasked.
export async function confirmDeletion(question: string): Promise<boolean> {
  return (await confirm(question, { kind: 'warning' }).catch(() => false)) === true;
}

export const DIALOG_FAILED_TEXT = 'ファイル選択画面を開けませんでした。';
