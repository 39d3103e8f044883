import { isUserText } from './bridge';

// What a screen shows when an action fails: the failure's own message when it
// carries a non-empty one, otherwise the action's fixed text. A command's
// {code, message} is shown as it is. A bare text (the host's) and an Error
// raised in the page are shown only when written for the user: a script's own
// failure ("Cannot read properties of undefined") is for the log.
export function errorText(error: unknown, fallback: string): string {
  let message = '';
  if (typeof error === 'string') {
    message = isUserText(error) ? error : '';
  } else if (error instanceof Error) {
    message = isUserText(error.message) ? error.message : '';
    if (message === '' && error.message !== '') console.warn('action failure:', error);
  } else if (typeof error === 'object' && error !== null && 'message' in error) {
    const value = (error as { message: unknown }).message;
    if (typeof value === 'string') message = value;
  }
  return message.length > 0 ? message : fallback;
}
