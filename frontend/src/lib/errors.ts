import { isUserText } from './bridge';

// What a screen shows when an action fails: the failure's own message when it
// carries a non-empty one, otherwise the action's fixed text. A bare text (the
// host's, not a command's) is shown only when it is written for the user.
export function errorText(error: unknown, fallback: string): string {
  let message = '';
  if (typeof error === 'string') {
    message = isUserText(error) ? error : '';
  } else if (typeof error === 'object' && error !== null && 'message' in error) {
    const value = (error as { message: unknown }).message;
    if (typeof value === 'string') message = value;
  }
  return message.length > 0 ? message : fallback;
}
