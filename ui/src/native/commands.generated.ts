// Written by the build from the native command catalogue (src/core/commands/command_catalogue.cpp)
// with tools/command_types: change the catalogue, not this file. A test fails when the two differ.

// Every native command's name, in catalogue order.
export const NativeCommand = {
  set_shortcut_settings: 'set_shortcut_settings',
  launch_installed_uninstaller: 'launch_installed_uninstaller',
  open_external_url: 'open_external_url',
  record_todo_editor_stage: 'record_todo_editor_stage',
  export_diagnostics: 'export_diagnostics',
  set_autostart: 'set_autostart',
  autostart_enabled: 'autostart_enabled',
  initialize_autostart: 'initialize_autostart',
  record_rail_geometry: 'record_rail_geometry',
  set_tray_attention: 'set_tray_attention',
  exit_app: 'exit_app',
  main_lifecycle_heartbeat: 'main_lifecycle_heartbeat',
  acknowledge_main_activation: 'acknowledge_main_activation',
  cancel_native_quit: 'cancel_native_quit',
  main_lifecycle_problem: 'main_lifecycle_problem',
  recover_application: 'recover_application',
  confirm_unsaved_exit: 'confirm_unsaved_exit',
  activate_account_data: 'activate_account_data',
  claim_legacy_account_data: 'claim_legacy_account_data',
  claim_qa_account_data: 'claim_qa_account_data',
  claim_account_recovery_data: 'claim_account_recovery_data',
  dismiss_account_recovery_data: 'dismiss_account_recovery_data',
  deactivate_account_data: 'deactivate_account_data',
  clear_closed_account_profile: 'clear_closed_account_profile',
  data_directory: 'data_directory',
  plan_data_home_directory: 'plan_data_home_directory',
  migrate_data_directory: 'migrate_data_directory',
  open_data_directory: 'open_data_directory',
  load_snapshot: 'load_snapshot',
  save_snapshot: 'save_snapshot',
  save_local_preferences: 'save_local_preferences',
  record_auth_result: 'record_auth_result',
  get_account_verification_diagnostics: 'get_account_verification_diagnostics',
  record_frontend_collapse_diagnostic: 'record_frontend_collapse_diagnostic',
  export_auth_diagnostics: 'export_auth_diagnostics',
  get_shortcut_settings: 'get_shortcut_settings',
  note_window_request: 'note_window_request',
  reply_note_window: 'reply_note_window',
  note_window_ready: 'note_window_ready',
  close_note_windows: 'close_note_windows',
  show_note_format_surface: 'show_note_format_surface',
  close_note_format_surface: 'close_note_format_surface',
  settings_panel_hold: 'settings_panel_hold',
  set_shortcut_recording: 'set_shortcut_recording',
  show_app_tooltip: 'show_app_tooltip',
  hide_app_tooltip: 'hide_app_tooltip',
  list_system_fonts: 'list_system_fonts',
  show_os_notification: 'show_os_notification',
  reminder_desktop_ready: 'reminder_desktop_ready',
  release_channel: 'release_channel',
  qa_release_scenario: 'qa_release_scenario',
  cancel_update_download: 'cancel_update_download',
  downloaded_update_status: 'downloaded_update_status',
  install_downloaded_update: 'install_downloaded_update',
  get_startup_health: 'get_startup_health',
  consume_startup_force_reveal: 'consume_startup_force_reveal',
  show_settings_window: 'show_settings_window',
  open_note_window: 'open_note_window',
  cancel_settings_window_open: 'cancel_settings_window_open',
  close_settings_window: 'close_settings_window',
  update_rail_width_preview: 'update_rail_width_preview',
  show_note_image_preview: 'show_note_image_preview',
  get_note_image_preview_payload: 'get_note_image_preview_payload',
  note_image_preview_status: 'note_image_preview_status',
  note_image_preview_ready: 'note_image_preview_ready',
  show_quick_add: 'show_quick_add',
  quick_add_ready: 'quick_add_ready',
  show_todo_editor: 'show_todo_editor',
  update_todo_editor: 'update_todo_editor',
  get_todo_editor_payload: 'get_todo_editor_payload',
  hide_todo_editor: 'hide_todo_editor',
  release_todo_editor_close_grace: 'release_todo_editor_close_grace',
  show_export_window: 'show_export_window',
  hide_export_window: 'hide_export_window',
  minimize_export_window: 'minimize_export_window',
  set_export_active: 'set_export_active',
  focus_main: 'focus_main',
  show_login_window: 'show_login_window',
  begin_account_transition: 'begin_account_transition',
  configure_account_surface: 'configure_account_surface',
  acknowledge_privacy_surface: 'acknowledge_privacy_surface',
  show_main_window: 'show_main_window',
  prepare_main_for_startup: 'prepare_main_for_startup',
  show_main_after_startup: 'show_main_after_startup',
  prepare_main_after_login: 'prepare_main_after_login',
  show_main_after_login: 'show_main_after_login',
  minimize_login_window: 'minimize_login_window',
  hide_main: 'hide_main',
  set_desktop_layer: 'set_desktop_layer',
  ensure_widget_visible: 'ensure_widget_visible',
  widget_metrics: 'widget_metrics',
  prepare_main_window_resize: 'prepare_main_window_resize',
  cancel_main_window_resize: 'cancel_main_window_resize',
  set_window_interactive_region: 'set_window_interactive_region',
  clear_window_interactive_region: 'clear_window_interactive_region',
  auto_collapse_window: 'auto_collapse_window',
  snap_collapsed_window: 'snap_collapsed_window',
  dock_window: 'dock_window',
  configure_window_policy: 'configure_window_policy',
  begin_note_attachment_upload: 'begin_note_attachment_upload',
  finish_todo_image_upload: 'finish_todo_image_upload',
  list_todo_images: 'list_todo_images',
  read_todo_image_chunk: 'read_todo_image_chunk',
  delete_todo_image: 'delete_todo_image',
  load_todo_local_remark: 'load_todo_local_remark',
  load_legacy_todo_associations: 'load_legacy_todo_associations',
  save_todo_local_remark: 'save_todo_local_remark',
  insert_editor_file: 'insert_editor_file',
  editor_attachment_usage: 'editor_attachment_usage',
  pick_editor_images: 'pick_editor_images',
  read_picked_editor_image: 'read_picked_editor_image',
  clear_editor_image_pick: 'clear_editor_image_pick',
  open_editor_file: 'open_editor_file',
  save_editor_file_as: 'save_editor_file_as',
  save_editor_image_as: 'save_editor_image_as',
  append_note_attachment_upload: 'append_note_attachment_upload',
  finish_note_attachment_upload: 'finish_note_attachment_upload',
  abort_note_attachment_upload: 'abort_note_attachment_upload',
  load_note_attachment_info: 'load_note_attachment_info',
  read_clipboard_document_rtf: 'read_clipboard_document_rtf',
  load_note_attachment_chunk: 'load_note_attachment_chunk',
  reconcile_note_attachments: 'reconcile_note_attachments',
  duplicate_library_note: 'duplicate_library_note',
  fetch_official_holidays: 'fetch_official_holidays',
  show_calendar_window: 'show_calendar_window',
  set_calendar_popup_open: 'set_calendar_popup_open',
  record_calendar_open_diagnostic: 'record_calendar_open_diagnostic',
  calendar_fixed_action: 'calendar_fixed_action',
  calendar_bottom_action: 'calendar_bottom_action',
  external_calendar_action: 'external_calendar_action',
  calendar_fixed_preference: 'calendar_fixed_preference',
  calendar_window_ready: 'calendar_window_ready',
  request_calendar_desktop_frame: 'request_calendar_desktop_frame',
  calendar_desktop_drag: 'calendar_desktop_drag',
  revalidate_calendar_bounds: 'revalidate_calendar_bounds',
  remember_calendar_bounds: 'remember_calendar_bounds',
  privacy_status: 'privacy_status',
  privacy_action: 'privacy_action',
  privacy_flush_private_notes: 'privacy_flush_private_notes',
  privacy_send_reset_code: 'privacy_send_reset_code',
  privacy_reset_password: 'privacy_reset_password',
  auth_http_request: 'auth_http_request',
  get_auth_diagnostics: 'get_auth_diagnostics',
  account_data_scope: 'account_data_scope',
  secure_store_refresh_token: 'secure_store_refresh_token',
  secure_load_refresh_token: 'secure_load_refresh_token',
  secure_delete_refresh_token: 'secure_delete_refresh_token',
  secure_store_account_session: 'secure_store_account_session',
  secure_load_account_session: 'secure_load_account_session',
  secure_delete_account_session: 'secure_delete_account_session',
  secure_store_login_password: 'secure_store_login_password',
  secure_load_login_password: 'secure_load_login_password',
  secure_delete_login_password: 'secure_delete_login_password',
  pick_profile_avatar: 'pick_profile_avatar',
  import_legacy_data: 'import_legacy_data',
  export_data_file: 'export_data_file',
  migration_backup_info: 'migration_backup_info',
  request_migration_editor_flush: 'request_migration_editor_flush',
  migration_backup_directory: 'migration_backup_directory',
  open_migration_backup_directory: 'open_migration_backup_directory',
  export_migration_backup: 'export_migration_backup',
  prepare_migration_backup: 'prepare_migration_backup',
  cancel_migration_backup: 'cancel_migration_backup',
  restore_migration_backup: 'restore_migration_backup',
  export_readable_data: 'export_readable_data',
  write_export_file: 'write_export_file',
  write_text_export: 'write_text_export',
  write_export_to_path: 'write_export_to_path',
  check_export_notes: 'check_export_notes',
  write_document_export: 'write_document_export',
  open_export_result: 'open_export_result',
  import_data_file: 'import_data_file',
  open_export_directory: 'open_export_directory',
  start_local_recording: 'start_local_recording',
  stop_local_recording: 'stop_local_recording',
  local_recording_status: 'local_recording_status',
  open_recording_location: 'open_recording_location',
  recording_directory: 'recording_directory',
  set_recording_directory: 'set_recording_directory',
  open_recording_directory: 'open_recording_directory',
  rename_local_recording: 'rename_local_recording',
  get_feedback_environment: 'get_feedback_environment',
  cached_release: 'cached_release',
  verify_release: 'verify_release',
  download_update: 'download_update',
  client_runtime_info: 'client_runtime_info',
  cancel_install_handoff: 'cancel_install_handoff',
  confirm_signed_in_account: 'confirm_signed_in_account',
} as const

// Each command's payload arguments (an optional one may be null, which reads as absent), its reply
// where the catalogue describes one, and its callers: any window, the windows named, a caller whose
// `label` argument names that window, or a note window.
export interface NativeCommandTable {
  set_shortcut_settings: { args: { bindings: Readonly<Record<string, string>> }; reply: unknown; callers: 'any' }
  launch_installed_uninstaller: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  open_external_url: { args: { url: string }; reply: unknown; callers: 'any' }
  record_todo_editor_stage: { args: { stage: string }; reply: unknown; callers: 'any' }
  export_diagnostics: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' | 'export' } }
  set_autostart: { args: { enabled: boolean }; reply: unknown; callers: 'any' }
  autostart_enabled: { args: Record<string, never>; reply: boolean; callers: 'any' }
  initialize_autostart: { args: { legacyEnabled: boolean }; reply: unknown; callers: { windows: 'main' } }
  record_rail_geometry: {
    args: {
      label: string
      railLeft: number
      railWidth: number
      viewportWidth: number
      viewportHeight: number
      viewportScale: number
    }
    reply: unknown
    callers: { labelArgument: 'main' }
  }
  set_tray_attention: { args: { active: boolean }; reply: unknown; callers: 'any' }
  exit_app: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  main_lifecycle_heartbeat: {
    args: {
      dirty: boolean
      confirmation: boolean
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  acknowledge_main_activation: { args: { id: number }; reply: unknown; callers: { windows: 'main' } }
  cancel_native_quit: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  main_lifecycle_problem: { args: { stage: string }; reply: unknown; callers: { windows: 'main' } }
  recover_application: { args: { action: string }; reply: unknown; callers: { windows: 'main' } }
  confirm_unsaved_exit: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  activate_account_data: { args: { qaSubject?: string | null }; reply: unknown; callers: 'any' }
  claim_legacy_account_data: { args: { qaSubject?: string | null }; reply: unknown; callers: 'any' }
  claim_qa_account_data: { args: Record<string, never>; reply: unknown; callers: 'any' }
  claim_account_recovery_data: { args: Record<string, never>; reply: unknown; callers: 'any' }
  dismiss_account_recovery_data: { args: Record<string, never>; reply: unknown; callers: 'any' }
  deactivate_account_data: { args: Record<string, never>; reply: unknown; callers: 'any' }
  clear_closed_account_profile: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  data_directory: { args: Record<string, never>; reply: unknown; callers: 'any' }
  plan_data_home_directory: { args: { parentDirectory: string }; reply: unknown; callers: 'any' }
  migrate_data_directory: { args: { parentDirectory: string }; reply: unknown; callers: { windows: 'main' } }
  open_data_directory: { args: Record<string, never>; reply: unknown; callers: 'any' }
  load_snapshot: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' | 'quick-add' | 'export' } }
  save_snapshot: {
    args: {
      snapshot: unknown
      timelineRemarks?: unknown
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  save_local_preferences: { args: { settings: unknown }; reply: unknown; callers: { windows: 'main' } }
  record_auth_result: { args: { traceId: string; outcome: string; status: number }; reply: unknown; callers: 'any' }
  get_account_verification_diagnostics: {
    args: {
      tracePrefix?: string | null
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  record_frontend_collapse_diagnostic: { args: { state: unknown }; reply: unknown; callers: { windows: 'main' } }
  export_auth_diagnostics: { args: { path: string }; reply: unknown; callers: { windows: 'main' } }
  get_shortcut_settings: { args: Record<string, never>; reply: unknown; callers: 'any' }
  note_window_request: { args: { request: unknown }; reply: unknown; callers: 'note-window' }
  reply_note_window: { args: { label: string; reply: unknown }; reply: unknown; callers: { windows: 'main' } }
  note_window_ready: { args: Record<string, never>; reply: unknown; callers: 'note-window' }
  close_note_windows: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  show_note_format_surface: {
    args: {
      token: string
      left: number
      bottom: number
      width: number
      height: number
    }
    reply: unknown
    callers: 'note-window'
  }
  close_note_format_surface: { args: { token: string }; reply: unknown; callers: 'any' }
  settings_panel_hold: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  set_shortcut_recording: { args: { active: boolean }; reply: unknown; callers: 'any' }
  show_app_tooltip: {
    args: {
      text: string
      x: number
      y: number
      bg: number
      fg: number
    }
    reply: unknown
    callers: 'any'
  }
  hide_app_tooltip: { args: Record<string, never>; reply: unknown; callers: 'any' }
  list_system_fonts: { args: Record<string, never>; reply: string[]; callers: 'any' }
  show_os_notification: {
    args: {
      title: string
      body: string
      silent?: boolean | null
    }
    reply: unknown
    callers: 'any'
  }
  reminder_desktop_ready: { args: Record<string, never>; reply: boolean; callers: 'any' }
  release_channel: { args: Record<string, never>; reply: unknown; callers: 'any' }
  qa_release_scenario: { args: { scenario: string }; reply: unknown; callers: 'any' }
  cancel_update_download: { args: Record<string, never>; reply: unknown; callers: 'any' }
  downloaded_update_status: { args: Record<string, never>; reply: unknown; callers: 'any' }
  install_downloaded_update: { args: Record<string, never>; reply: unknown; callers: 'any' }
  get_startup_health: { args: Record<string, never>; reply: unknown; callers: 'any' }
  consume_startup_force_reveal: { args: Record<string, never>; reply: unknown; callers: 'any' }
  show_settings_window: {
    args: {
      page?: string | null
      attempt: string
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  open_note_window: { args: { noteId: string; layout?: unknown }; reply: unknown; callers: { windows: 'main' } }
  cancel_settings_window_open: { args: { attempt: string }; reply: unknown; callers: { windows: 'main' } }
  close_settings_window: { args: Record<string, never>; reply: unknown; callers: { windows: 'settings' } }
  update_rail_width_preview: { args: { preview?: unknown }; reply: unknown; callers: { windows: 'main' } }
  show_note_image_preview: {
    args: {
      attachmentId: string
      attachmentIds: readonly string[]
      imageSrc?: string | null
    }
    reply: unknown
    callers: 'any'
  }
  get_note_image_preview_payload: { args: Record<string, never>; reply: unknown; callers: 'any' }
  note_image_preview_status: { args: Record<string, never>; reply: unknown; callers: 'any' }
  note_image_preview_ready: { args: Record<string, never>; reply: unknown; callers: { windows: 'note-image-preview' } }
  show_quick_add: { args: Record<string, never>; reply: unknown; callers: 'any' }
  quick_add_ready: { args: Record<string, never>; reply: unknown; callers: { windows: 'quick-add' } }
  show_todo_editor: { args: { payloadJson: string }; reply: unknown; callers: 'any' }
  update_todo_editor: { args: { payloadJson: string }; reply: unknown; callers: 'any' }
  get_todo_editor_payload: { args: Record<string, never>; reply: unknown; callers: 'any' }
  hide_todo_editor: { args: { keepMainOpen?: boolean | null }; reply: unknown; callers: 'any' }
  release_todo_editor_close_grace: { args: Record<string, never>; reply: unknown; callers: 'any' }
  show_export_window: { args: Record<string, never>; reply: unknown; callers: 'any' }
  hide_export_window: { args: Record<string, never>; reply: unknown; callers: 'any' }
  minimize_export_window: { args: Record<string, never>; reply: unknown; callers: 'any' }
  set_export_active: { args: { active: boolean }; reply: unknown; callers: 'any' }
  focus_main: { args: Record<string, never>; reply: unknown; callers: 'any' }
  show_login_window: { args: Record<string, never>; reply: unknown; callers: 'any' }
  begin_account_transition: { args: Record<string, never>; reply: unknown; callers: 'any' }
  configure_account_surface: { args: { loginRequired: boolean }; reply: unknown; callers: 'any' }
  acknowledge_privacy_surface: { args: { token: number }; reply: unknown; callers: { windows: 'main' } }
  show_main_window: { args: Record<string, never>; reply: unknown; callers: 'any' }
  prepare_main_for_startup: { args: { forceReveal: boolean }; reply: unknown; callers: 'any' }
  show_main_after_startup: { args: Record<string, never>; reply: unknown; callers: 'any' }
  prepare_main_after_login: { args: { width: number; height: number }; reply: unknown; callers: 'any' }
  show_main_after_login: { args: Record<string, never>; reply: unknown; callers: 'any' }
  minimize_login_window: { args: Record<string, never>; reply: unknown; callers: 'any' }
  hide_main: { args: Record<string, never>; reply: unknown; callers: 'any' }
  set_desktop_layer: { args: { enabled: boolean }; reply: boolean; callers: 'any' }
  ensure_widget_visible: { args: { label: string }; reply: unknown; callers: 'any' }
  widget_metrics: { args: { label: string }; reply: unknown; callers: 'any' }
  prepare_main_window_resize: { args: { label: string }; reply: unknown; callers: { labelArgument: 'main' } }
  cancel_main_window_resize: { args: { label: string }; reply: unknown; callers: { labelArgument: 'main' } }
  set_window_interactive_region: {
    args: {
      label: string
      railTop: number
      railHeight: number
      railWidth: number
      panelVisible: boolean
      railOnRight: boolean
      railLeft?: number | null
      viewportWidth?: number | null
      viewportHeight?: number | null
      viewportScale?: number | null
      railHorizontal?: boolean | null
      floatingBounds?: unknown
      railShapes?: unknown
      retainSideRailViewport?: boolean | null
      railHoverGaps?: unknown
    }
    reply: unknown
    callers: 'any'
  }
  clear_window_interactive_region: { args: { label: string }; reply: unknown; callers: 'any' }
  auto_collapse_window: { args: { label: string; enabled: boolean }; reply: unknown; callers: 'any' }
  snap_collapsed_window: { args: { label: string }; reply: unknown; callers: 'any' }
  dock_window: {
    args: {
      label: string
      expanded: boolean
      width: number
      height: number
      topRailLeft?: number | null
      revealWindow?: boolean | null
      resizeSideRail?: boolean | null
    }
    reply: unknown
    callers: 'any'
  }
  configure_window_policy: {
    args: {
      enabled: boolean
      autoCollapsePreference?: boolean | null
      expandedWidth: number
      suspended?: boolean | null
      transitioning?: boolean | null
      dockMode?: string | null
      pauseEdgeFullscreen?: boolean | null
      uiScalePercent?: number | null
      sideRailWidth?: number | null
      webviewSideRailCollapse?: boolean | null
    }
    reply: unknown
    callers: 'any'
  }
  begin_note_attachment_upload: { args: { expectedSize: number }; reply: string; callers: 'any' }
  finish_todo_image_upload: {
    args: {
      context?: unknown
      uploadId: string
      todoId: string
      stepId?: string | null
      fileName: string
      mimeType: string
      expectedSize: number
      width: number
      height: number
    }
    reply: unknown
    callers: 'any'
  }
  list_todo_images: { args: { todoId: string; stepId?: string | null }; reply: unknown; callers: 'any' }
  read_todo_image_chunk: { args: { id: string; offset: number; length: number }; reply: unknown; callers: 'any' }
  delete_todo_image: { args: { id: string }; reply: unknown; callers: 'any' }
  load_todo_local_remark: { args: { todoId: string; stepId?: string | null }; reply: unknown; callers: 'any' }
  load_legacy_todo_associations: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  save_todo_local_remark: {
    args: {
      todoId: string
      stepId?: string | null
      content: string
    }
    reply: unknown
    callers: 'any'
  }
  insert_editor_file: {
    args: {
      owner: unknown
      activeIds: readonly string[]
      context?: unknown
    }
    reply: unknown
    callers: 'any'
  }
  editor_attachment_usage: { args: { owner: unknown }; reply: unknown; callers: 'any' }
  pick_editor_images: { args: { owner: unknown }; reply: unknown; callers: 'any' }
  read_picked_editor_image: {
    args: {
      owner: unknown
      token: string
      index: number
      offset: number
      length: number
    }
    reply: unknown
    callers: 'any'
  }
  clear_editor_image_pick: { args: { token: string }; reply: unknown; callers: 'any' }
  open_editor_file: { args: { owner: unknown; id: string }; reply: unknown; callers: 'any' }
  save_editor_file_as: { args: { owner: unknown; id: string }; reply: unknown; callers: 'any' }
  save_editor_image_as: { args: { owner: unknown; id: string }; reply: unknown; callers: 'any' }
  append_note_attachment_upload: {
    args: {
      uploadId: string
      offset: number
      base64Data: string
    }
    reply: unknown
    callers: 'any'
  }
  finish_note_attachment_upload: {
    args: {
      context?: unknown
      uploadId: string
      categoryId: string
      fileName: string
      mimeType: string
      expectedSize: number
      width: number
      height: number
    }
    reply: unknown
    callers: 'any'
  }
  abort_note_attachment_upload: { args: { uploadId: string }; reply: unknown; callers: 'any' }
  load_note_attachment_info: { args: { id: string }; reply: unknown; callers: 'any' }
  read_clipboard_document_rtf: {
    args: {
      expectedText: string
      offset?: number | null
      sequence?: number | null
    }
    reply: unknown
    callers: 'any'
  }
  load_note_attachment_chunk: { args: { id: string; offset: number; length: number }; reply: unknown; callers: 'any' }
  reconcile_note_attachments: {
    args: {
      categoryId: string
      activeIds: readonly string[]
    }
    reply: unknown
    callers: 'any'
  }
  duplicate_library_note: { args: { sourceId: string }; reply: unknown; callers: 'any' }
  fetch_official_holidays: { args: { etag: string }; reply: unknown; callers: 'any' }
  show_calendar_window: {
    args: {
      bounds: unknown
      activate: boolean
      defaultHeight?: number | null
      restore?: boolean | null
    }
    reply: unknown
    callers: 'any'
  }
  set_calendar_popup_open: { args: { open: boolean }; reply: unknown; callers: { windows: 'calendar' } }
  record_calendar_open_diagnostic: {
    args: {
      stage: unknown
      error?: string | null
    }
    reply: unknown
    callers: { windows: 'main' | 'calendar' }
  }
  calendar_fixed_action: { args: { action: string }; reply: unknown; callers: { windows: 'calendar' } }
  calendar_bottom_action: { args: { action: string }; reply: unknown; callers: { windows: 'calendar' } }
  external_calendar_action: { args: { scope: string; action: unknown }; reply: unknown; callers: 'any' }
  calendar_fixed_preference: {
    args: {
      legacyEnabled: boolean
    }
    reply: unknown
    callers: { windows: 'main' | 'calendar' }
  }
  calendar_window_ready: { args: Record<string, never>; reply: unknown; callers: { windows: 'calendar' } }
  request_calendar_desktop_frame: { args: Record<string, never>; reply: unknown; callers: { windows: 'calendar' } }
  calendar_desktop_drag: { args: { action: string }; reply: unknown; callers: { windows: 'calendar' } }
  revalidate_calendar_bounds: { args: Record<string, never>; reply: unknown; callers: { windows: 'calendar' } }
  remember_calendar_bounds: { args: { bounds: unknown }; reply: unknown; callers: { windows: 'calendar' } }
  privacy_status: { args: Record<string, never>; reply: unknown; callers: 'any' }
  privacy_action: {
    args: {
      action: string
      noteId?: string | null
      password?: string | null
      minutes?: number | null
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  privacy_flush_private_notes: { args: { notes: unknown }; reply: unknown; callers: { windows: 'main' } }
  privacy_send_reset_code: { args: { phone: string }; reply: unknown; callers: { windows: 'main' } }
  privacy_reset_password: {
    args: {
      phone: string
      method: string
      credential: string
      newPassword: string
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  auth_http_request: {
    args: {
      path: string
      method: string
      body?: string | null
      authorization?: string | null
      idempotencyKey?: string | null
    }
    reply: unknown
    callers: 'any'
  }
  get_auth_diagnostics: { args: Record<string, never>; reply: unknown; callers: 'any' }
  account_data_scope: { args: Record<string, never>; reply: string; callers: 'any' }
  secure_store_refresh_token: { args: { token: string }; reply: unknown; callers: { windows: 'main' } }
  secure_load_refresh_token: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  secure_delete_refresh_token: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  secure_store_account_session: { args: { session: string }; reply: unknown; callers: { windows: 'main' } }
  secure_load_account_session: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  secure_delete_account_session: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  secure_store_login_password: {
    args: {
      phone: string
      password: string
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  secure_load_login_password: { args: { phone: string }; reply: unknown; callers: { windows: 'main' } }
  secure_delete_login_password: { args: { phone: string }; reply: unknown; callers: { windows: 'main' } }
  pick_profile_avatar: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  import_legacy_data: { args: { path: string }; reply: unknown; callers: 'any' }
  export_data_file: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' | 'export' } }
  migration_backup_info: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  request_migration_editor_flush: { args: { id: string }; reply: unknown; callers: { windows: 'main' } }
  migration_backup_directory: { args: { directory: string }; reply: unknown; callers: { windows: 'main' } }
  open_migration_backup_directory: { args: { path?: string | null }; reply: unknown; callers: { windows: 'main' } }
  export_migration_backup: {
    args: {
      selection: unknown
      password: string
      directory: string
      frontend?: unknown
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  prepare_migration_backup: { args: { path: string; password: string }; reply: unknown; callers: { windows: 'main' } }
  cancel_migration_backup: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  restore_migration_backup: {
    args: {
      token: string
      frontend?: unknown
      historyId?: string | null
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  export_readable_data: { args: { directory?: string | null }; reply: unknown; callers: { windows: 'main' | 'export' } }
  write_export_file: {
    args: {
      fileName: string
      contents: string
    }
    reply: unknown
    callers: { windows: 'main' | 'export' }
  }
  write_text_export: {
    args: {
      extension: string
      content: string
      label?: string | null
    }
    reply: unknown
    callers: { windows: 'main' | 'export' }
  }
  write_export_to_path: {
    args: {
      path: string
      content: string
      noteIds?: readonly string[] | null
    }
    reply: unknown
    callers: { windows: 'main' | 'export' }
  }
  check_export_notes: { args: { noteIds: readonly string[] }; reply: unknown; callers: { windows: 'main' | 'export' } }
  write_document_export: {
    args: {
      path: string
      content: string
      noteIds: readonly string[]
    }
    reply: unknown
    callers: { windows: 'main' | 'export' }
  }
  open_export_result: {
    args: {
      path: string
      folder: boolean
    }
    reply: unknown
    callers: { windows: 'main' | 'export' }
  }
  import_data_file: { args: { bytes: unknown }; reply: unknown; callers: { windows: 'main' } }
  open_export_directory: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' | 'export' } }
  start_local_recording: { args: { phone: string }; reply: unknown; callers: { windows: 'main' } }
  stop_local_recording: { args: { phone?: string | null }; reply: unknown; callers: 'any' }
  local_recording_status: { args: { phone?: string | null }; reply: unknown; callers: 'any' }
  open_recording_location: {
    args: {
      phone?: string | null
      day?: string | null
      fileName?: string | null
      play: boolean
    }
    reply: unknown
    callers: 'any'
  }
  recording_directory: { args: Record<string, never>; reply: unknown; callers: 'any' }
  set_recording_directory: { args: { directory: string }; reply: unknown; callers: { windows: 'main' | 'settings' } }
  open_recording_directory: { args: Record<string, never>; reply: unknown; callers: 'any' }
  rename_local_recording: {
    args: {
      phone?: string | null
      day: string
      fileName: string
      newStem: string
    }
    reply: unknown
    callers: { windows: 'main' }
  }
  get_feedback_environment: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' | 'settings' } }
  cached_release: { args: Record<string, never>; reply: unknown; callers: 'any' }
  verify_release: { args: { token: string }; reply: unknown; callers: 'any' }
  download_update: { args: Record<string, never>; reply: unknown; callers: 'any' }
  client_runtime_info: { args: Record<string, never>; reply: unknown; callers: 'any' }
  cancel_install_handoff: { args: Record<string, never>; reply: unknown; callers: { windows: 'main' } }
  confirm_signed_in_account: { args: { authorization?: string | null }; reply: unknown; callers: { windows: 'main' } }
}
