import { EmptyScreen } from '../../shell/EmptyScreen';

export function HistoryScreen() {
  return <EmptyScreen title="履歴" />;
}
