// The command bridge: every call to the back end and to the host's own
// services goes through the window's one reply-capable message handler.
// The host answers each message exactly once with {ok, value}. A command's
// failure is its {code, message} object, which the promise rejects with as it
// is. Any other failure is a text of the host or the dispatcher: the promise
// rejects with a HostTextFailure, which shows the text only when it was
// written for the user (see isUserText) and keeps it whole for the log.
//
// The arguments travel as one JSON text: the window hands a string to the
// host whole, while an object is converted value by value, seconds for the
// millions of numbers of an order-list PDF.

export type CommandArgs = Record<string, unknown>;

interface HostAnswer {
  ok: boolean;
  value: unknown;
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tavrel?: MessageHandler } };
  }
}

export const OUTSIDE_WINDOW_TEXT = 'TavrelOrrin のウィンドウの外ではこの操作を実行できません。';

function handler(): MessageHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.tavrel;
}

function isHostAnswer(value: unknown): value is HostAnswer {
  return typeof value === 'object' && value !== null && typeof (value as HostAnswer).ok === 'boolean';
}

const DIGIT_0 = 0x30;

// A byte array as the JSON list of its values, written as ASCII into one
// buffer and read as text once: several times faster than a list of numbers
// through JSON.stringify for a file of MBs.
function byteListText(bytes: Uint8Array): string {
  const out = new Uint8Array(bytes.length * 4 + 2);
  let at = 0;
  out[at++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    if (i > 0) out[at++] = 0x2c; // ,
    const b = bytes[i];
    if (b >= 100) {
      out[at++] = DIGIT_0 + ((b / 100) | 0);
      out[at++] = DIGIT_0 + (((b / 10) | 0) % 10);
    } else if (b >= 10) {
      out[at++] = DIGIT_0 + ((b / 10) | 0);
    }
    out[at++] = DIGIT_0 + (b % 10);
  }
  out[at++] = 0x5d; // ]
  return new TextDecoder().decode(out.subarray(0, at));
}

const BYTES_MARK = '\u0000tavrel-bytes:';

// The arguments' JSON text. A Uint8Array anywhere in them is written as the
// list of its byte values, the form the back end reads a list of bytes from.
export function argumentsText(args: CommandArgs): string {
  const blocks: Uint8Array[] = [];
  const text = JSON.stringify(args, (_key, value: unknown) => {
    if (!(value instanceof Uint8Array)) return value;
    blocks.push(value);
    return BYTES_MARK + (blocks.length - 1);
  });
  if (blocks.length === 0) return text;
  // Each mark stands once in the text unless some text of the arguments
  // equals it; then the bytes go the plain way.
  const marks = blocks.map((_, i) => JSON.stringify(BYTES_MARK + i));
  const at = marks.map((mark) => text.indexOf(mark));
  if (marks.some((mark, i) => at[i] < 0 || text.indexOf(mark, at[i] + 1) >= 0)) {
    return JSON.stringify(args, (_key, value: unknown) => (value instanceof Uint8Array ? Array.from(value) : value));
  }
  const order = blocks.map((_, i) => i).sort((a, b) => at[a] - at[b]);
  let out = '';
  let from = 0;
  for (const i of order) {
    out += text.slice(from, at[i]) + byteListText(blocks[i]);
    from = at[i] + marks[i].length;
  }
  return out + text.slice(from);
}

// The host writes the texts meant for the user in Japanese (a refused file
// name, a dialog that gave no answer) and its usage texts in English ("invalid
// args `request` for command ..."), which must never reach the screen.
export function isUserText(text: string): boolean {
  return /[\u3040-\u30ff\u3400-\u9fff]/.test(text);
}

// A failure answered as a text instead of a command's {code, message}. Its
// message is the text when it is meant for the user and empty otherwise, so
// that the screen shows the action's own fixed text; `original` is the text
// as the host gave it.
export class HostTextFailure extends Error {
  readonly original: string;

  constructor(original: string) {
    super(isUserText(original) ? original : '');
    this.name = 'HostTextFailure';
    this.original = original;
  }
}

function failureOf(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  const failure = new HostTextFailure(value);
  if (failure.message === '') console.warn('host failure:', value);
  return failure;
}

async function send<T>(message: { command: string; args: string } | { host: string; args: string }): Promise<T> {
  const channel = handler();
  if (!channel) throw new Error(OUTSIDE_WINDOW_TEXT);
  const answer = await channel.postMessage(message);
  if (!isHostAnswer(answer)) throw new Error('ホストの応答を読み取れませんでした。');
  if (answer.ok) return answer.value as T;
  throw failureOf(answer.value);
}

// Runs one command of the back end's table with its top-level arguments.
export function invokeCommand<T>(command: string, args: CommandArgs = {}): Promise<T> {
  return send<T>({ command, args: argumentsText(args) });
}

// Runs one operation of the host's services ("dialog:open", "process:restart", ...);
// operations outside the access rules are refused with the host's text.
export function invokeHost<T>(operation: string, args: CommandArgs = {}): Promise<T> {
  return send<T>({ host: operation, args: argumentsText(args) });
}
