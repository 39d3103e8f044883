import { EmptyScreen } from '../../shell/EmptyScreen';

export function QaScreen() {
  return <EmptyScreen title="QA" />;
}
