import type { SettingsScreenProps } from '../../shell/screen-props';
import { EmptyScreen } from '../../shell/EmptyScreen';

export function SettingsScreen(_props: SettingsScreenProps) {
  return <EmptyScreen title="事前インポート" />;
}
