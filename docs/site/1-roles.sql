-- As a superuser, in any database (sudo -u postgres psql -f 1-roles.sql).
-- No password here: set each with psql's \password ROLE, so that none is in a file or a history.
CREATE ROLE trellion_admin LOGIN;
CREATE ROLE trellion_sensor LOGIN;
CREATE ROLE trellion_report LOGIN;
CREATE DATABASE trellion OWNER trellion_admin;
